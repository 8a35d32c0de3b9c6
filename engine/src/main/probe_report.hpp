#pragma once
#include <string>

#include "movie_reader.hpp"

namespace tavrel::engine {

// The one-line JSON description of an accepted movie (no line feed).
std::string build_probe_json(const MovieInfo& movie);

}  // namespace tavrel::engine
