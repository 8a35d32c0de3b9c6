/*
 * Words the message a newly loaded page shows and decides when it is ready. page_ended opens the
 * pending news and cancels the batch; page_committed and batch_ended then fill it in, in either
 * order, and take_ready hands out the text once both are settled. Without pending news, the later
 * calls change nothing.
 */
#include "app/page_reload.hpp"

#include "core/backend.hpp"

#include <utility>

namespace tavrel::desktop {

namespace {

constexpr const char* kRestartedText = "The page stopped unexpectedly and was loaded again.";
constexpr const char* kReloadedText = "The page was loaded again.";
constexpr const char* kBatchCancelledText = "The running batch was cancelled. Movies already written are kept.";
constexpr const char* kBatchCancelledNoneWrittenText = "The running batch was cancelled.";
constexpr const char* kBatchFinishedText = "The running batch finished before it could be cancelled.";

// The page's own words for a batch's counts.
std::string counts_text(const BatchSummary& batch) {
    // With one written and two failed of three, this gives "1 of 3 movies written and verified. 2
    // movies failed."; the second sentence is left out when nothing failed.
    std::string text = std::to_string(batch.written) + " of " + std::to_string(batch.movies) +
                       " movies written and verified.";
    if (batch.failed > 0) text += " " + std::to_string(batch.failed) + (batch.failed == 1 ? " movie" : " movies") + " failed.";
    return text;
}

std::string batch_text(const BatchSummary& batch) {
    if (!batch.cancelled) return std::string(kBatchFinishedText) + " " + counts_text(batch);
    return std::string(batch.written > 0 ? kBatchCancelledText : kBatchCancelledNoneWrittenText) + " " +
           counts_text(batch);
}

}  // namespace

std::optional<std::string> page_reload_text(PageReloadCause cause, const std::optional<BatchSummary>& batch) {
    if (cause == PageReloadCause::reloaded && !batch) return std::nullopt;
    std::string text = cause == PageReloadCause::web_process_ended ? kRestartedText : kReloadedText;
    if (batch) text += " " + batch_text(*batch);
    return text;
}

void PageReloadNotice::page_ended(AppHandle& app, PageReloadCause cause) {
    // A page that ends before the news of the one before reached anyone adds its own cause to it.
    Pending& pending = pending_ ? *pending_ : pending_.emplace();
    // The cause only moves towards web_process_ended: a stopped web process followed by a reload
    // is still told as a stop.
    if (cause == PageReloadCause::web_process_ended) pending.cause = cause;
    pending.committed = false;
    const std::shared_ptr<Backend> backend = app.state().backend();
    if (!backend) return;
    // Read before the cancel: a batch accepted but not started yet ends at once, unreported.
    const std::optional<std::uint64_t> running = running_batch(*backend);
    request_cancel(*backend);
    // The first awaited batch is kept when another page ends before the news is taken, so a later
    // batch does not replace it.
    if (running && !pending.awaited_batch) pending.awaited_batch = running;
}

void PageReloadNotice::page_committed() {
    if (pending_) pending_->committed = true;
}

void PageReloadNotice::batch_ended(const BatchSummary& batch) {
    // An empty awaited_batch compares unequal to any number, so a batch that no news waits for is
    // ignored.
    if (pending_ && pending_->awaited_batch == batch.number) pending_->batch = batch;
}

std::optional<std::string> PageReloadNotice::take_ready() {
    if (!pending_ || !pending_->committed) return std::nullopt;
    if (pending_->awaited_batch && !pending_->batch) return std::nullopt;
    // Emptying pending_ here is what makes the text come out once; a second call finds nothing.
    const Pending ready = *std::exchange(pending_, std::nullopt);
    return page_reload_text(ready.cause, ready.batch);
}

}  // namespace tavrel::desktop
