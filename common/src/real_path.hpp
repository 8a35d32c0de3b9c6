#pragma once
// Paths as the file system resolves them, and paths compared as text.
#include <cstddef>
#include <filesystem>

#include "common/result.hpp"

namespace tavrel {

// The canonical absolute path (links and "." / ".." resolved); the file must exist.
Result<std::filesystem::path> real_path(const std::filesystem::path& path);

// Component-wise equality in which repeated and trailing separators do not count; letter case does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A hash that agrees with same_path, for sets of paths.
struct SamePathHash {
    std::size_t operator()(const std::filesystem::path& path) const;
};
struct SamePathEqual {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const { return same_path(a, b); }
};

}  // namespace tavrel
