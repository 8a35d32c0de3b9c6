#pragma once
// The engine's single failure form: one message text, nothing else. Every operation
// throws it; engine_main catches it once, prints the text and exits with code 1.
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrel::engine {

class EngineError : public std::runtime_error {
public:
    explicit EngineError(std::string_view message) : std::runtime_error(std::string(message)) {}
    std::string_view message() const noexcept { return what(); }
};

inline EngineError make_skipped_label_error() { return EngineError("Skipped drop-frame timecode label"); }

}  // namespace tavrel::engine
