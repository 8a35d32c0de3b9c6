#pragma once
// The means to answer one command call of the page, exactly once. Copies share the answer; when
// the last copy goes without one, the call is rejected with kUnansweredText, so the page's
// promise never waits forever.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

inline constexpr const char* kUnansweredText = "The command ended without an answer.";

class Responder {
public:
    using Resolve = std::function<void(std::string json_text)>;
    using Reject = std::function<void(std::string message)>;

    Responder(Resolve resolve, Reject reject);

    // Writes the value as compact JSON text and resolves the call; a value that cannot be
    // written rejects it with the writer's text instead.
    void reply(const nlohmann::json& value);
    void reject(std::string message);

private:
    struct Shared {
        Resolve resolve;
        Reject reject;
        std::atomic<bool> answered{false};
        ~Shared();
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace tavrel::desktop
