#pragma once
// A value or the message text of a failure: how operations below the engine's and the desktop's
// own conventions report errors. Marked nodiscard, so a failure left unchecked shows in the code.
#include <string>
#include <utility>
#include <variant>

namespace tavrel {

struct ErrorText {
    std::string text;
};

inline ErrorText error(std::string text) { return ErrorText{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ErrorText failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    const std::string& error() const { return std::get<1>(state_).text; }

private:
    std::variant<T, ErrorText> state_;
};

// Success with nothing to carry, or an error text.
struct Done {};
using Status = Result<Done>;
inline Status success() { return Done{}; }

}  // namespace tavrel
