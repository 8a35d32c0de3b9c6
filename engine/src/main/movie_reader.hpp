#pragma once
// Placeholder until the movie reader lands: the entry point the dispatch calls.
#include <filesystem>

namespace tavrel::engine {

struct MovieInfo {};

MovieInfo read_movie(const std::filesystem::path& path);

}  // namespace tavrel::engine
