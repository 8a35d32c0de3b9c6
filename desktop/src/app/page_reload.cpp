#include "app/page_reload.hpp"

#include "core/backend.hpp"
#include "core/batch.hpp"

namespace tavrel::desktop {

namespace {

constexpr const char* kRestartedText = "The page stopped unexpectedly and was loaded again.";
constexpr const char* kReloadedText = "The page was loaded again.";
constexpr const char* kBatchCancelledText = "The running batch was cancelled. Movies already written are kept.";

// Also cancels a batch that was accepted but has not started yet.
bool cancel_batch(AppHandle& app) {
    const std::shared_ptr<Backend> backend = app.state().backend();
    if (!backend) return false;
    const bool was_running = backend->batch_running.load();
    request_cancel(*backend);
    return was_running;
}

}  // namespace

std::optional<std::string> handle_page_reload(AppHandle& app, PageReloadCause cause) {
    const bool cancelled = cancel_batch(app);
    if (cause == PageReloadCause::reloaded && !cancelled) return std::nullopt;
    std::string text = cause == PageReloadCause::web_process_ended ? kRestartedText : kReloadedText;
    if (cancelled) text += std::string(" ") + kBatchCancelledText;
    return text;
}

}  // namespace tavrel::desktop
