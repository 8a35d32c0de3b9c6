/*
 * Answers every path with an EngineError, without opening the file.
 */
#include "movie_reader.hpp"

#include "engine_error.hpp"

namespace tavrel::engine {

MovieInfo read_movie(const std::filesystem::path&) { throw EngineError("probe is not built yet"); }

}  // namespace tavrel::engine
