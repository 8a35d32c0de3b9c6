/*
 * Hashes and compares paths by their text components, without touching the file system. Both
 * functors read a path through for_each_component, so "a//b" and "a/b/" equal "a/b" and also share
 * its hash, as an unordered container requires.
 */
#include "backend/backend.hpp"

#include <functional>

namespace tavrel::desktop {

namespace {

// The path's components without the empty ones that repeated or trailing separators leave.
template <class Visit>
void for_each_component(const std::filesystem::path& path, Visit visit) {
    for (const auto& part : path) {
        if (!part.empty()) visit(part.native());
    }
}

}  // namespace

std::size_t PathComponentsHash::operator()(const std::filesystem::path& path) const {
    // Mixing in the running seed makes component order count; an empty path hashes to 0.
    std::size_t seed = 0;
    for_each_component(path, [&](const std::string& part) {
        seed ^= std::hash<std::string>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    });
    return seed;
}

bool PathComponentsEqual::operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    std::vector<std::string> left;
    std::vector<std::string> right;
    for_each_component(a, [&](const std::string& part) { left.push_back(part); });
    for_each_component(b, [&](const std::string& part) { right.push_back(part); });
    return left == right;
}

}  // namespace tavrel::desktop
