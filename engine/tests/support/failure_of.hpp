#pragma once
#include <string>

#include "engine_error.hpp"

namespace tavrel::test {

// The EngineError text that `operation` raises, or "no failure".
std::string failure_of(auto&& operation) {
    try {
        operation();
    } catch (const engine::EngineError& error) {
        return std::string(error.message());
    }
    return "no failure";
}

}  // namespace tavrel::test
