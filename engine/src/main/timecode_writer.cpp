/*
 * Answers each write request with an EngineError, leaving both paths and the progress stream
 * untouched.
 */
#include "timecode_writer.hpp"

#include "engine_error.hpp"

namespace tavrel::engine {

std::string write_timecode_copy(const std::filesystem::path&, const std::filesystem::path&, std::string_view,
                                std::ostream&) {
    throw EngineError("write is not built yet");
}

}  // namespace tavrel::engine
