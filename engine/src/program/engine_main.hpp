#pragma once
// The engine's entry: selects probe, write or --version and turns the outcome into the
// process contract (one line on standard output at most, the message as the last line
// of standard error, exit code 0 or 1).
#include <ostream>
#include <span>
#include <string>

namespace tavrel::engine {

// TAVREL_VERSION is the project version in the top-level CMakeLists.txt, passed in by the build.
inline constexpr const char* version_line = "tavrel-engine " TAVREL_VERSION " (original native container engine; no FFmpeg)";
inline constexpr const char* usage_text = "Usage: tavrel-engine probe INPUT | write INPUT OUTPUT HH:MM:SS:FF | --version";

// args holds the program path first. Returns the exit code.
int engine_main(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tavrel::engine
