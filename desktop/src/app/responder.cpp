/*
 * Guards each answer with one atomic flag, so whichever of reply, reject or the last copy's
 * destruction sets it first is the one that answers.
 */
#include "app/responder.hpp"

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

Responder::Shared::~Shared() {
    if (answered.exchange(true) || !reject) return;
    try {
        reject(kUnansweredText);
    } catch (...) {
        // A destructor must not throw; the shell's own reject failing leaves nothing else to do.
    }
}

Responder::Responder(Resolve resolve, Reject reject) : shared_(std::make_shared<Shared>()) {
    shared_->resolve = std::move(resolve);
    shared_->reject = std::move(reject);
}

void Responder::reply(const nlohmann::json& value) {
    // Writing comes before the flag is taken, so a value that cannot be written, such as a string
    // with invalid UTF-8, can still be rejected.
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::exception& failure) {
        reject(failure.what());
        return;
    }
    if (shared_->answered.exchange(true)) return;
    shared_->resolve(std::move(text));
}

void Responder::reject(std::string message) {
    if (shared_->answered.exchange(true)) return;
    shared_->reject(std::move(message));
}

}  // namespace tavrel::desktop
