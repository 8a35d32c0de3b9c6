/*
 * Resolves a path through the file system, or compares and hashes paths purely as text. Equality
 * and hash both work on the same list of components, which is what keeps them in agreement.
 */
#include "common/real_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/os_error.hpp"

namespace tavrel {

namespace {

// The path's components without the empty ones that repeated or trailing separators leave.
std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        // "/a//b/" gives "/", "a", "b" and an empty last part, which is dropped, so it equals
        // "/a/b".
        if (!part.empty()) parts.push_back(part.native());
    }
    return parts;
}

}  // namespace

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    // Given a null buffer, realpath allocates the result itself, and it has to be released with
    // free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return error(os_error_text(errno));
    return std::filesystem::path(resolved.get());
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return components(a) == components(b); }

std::size_t SamePathHash::operator()(const std::filesystem::path& path) const {
    // Each step mixes in the seed so far, so the order of the components counts.
    std::size_t seed = 0;
    for (const std::string& part : components(path))
        seed ^= std::hash<std::string>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

}  // namespace tavrel
