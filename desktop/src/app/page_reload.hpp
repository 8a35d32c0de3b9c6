#pragma once
// A page loaded again in the main window: the shell tells the program, which settles what the
// old page left running and words what the new page is told.
#include "app/app_handle.hpp"
#include "core/batch.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel::desktop {

enum class PageReloadCause { reloaded, web_process_ended };

// The text the new page shows in its message line: why it starts afresh and, when a batch was
// running, what became of it; none when there is nothing to tell.
std::optional<std::string> page_reload_text(PageReloadCause cause, const std::optional<BatchSummary>& batch);

// The news for the page that follows another. The new page knows nothing of a batch the old page
// started, so it could neither show it nor cancel it: the batch is cancelled as soon as the old
// page ends, as the page's Cancel does. What became of it is known only once it has ended, which
// may be before or after the new page is committed; the news waits for both. Main thread only.
class PageReloadNotice {
public:
    // The old page has ended (its web process, or a reload once the new page replaces it).
    void page_ended(AppHandle& app, PageReloadCause cause);
    // The page after it has been committed.
    void page_committed();
    // The core's word that a batch no longer runs.
    void batch_ended(const BatchSummary& batch);
    // The text once nothing it tells is still unknown; given once.
    std::optional<std::string> take_ready();

private:
    struct Pending {
        PageReloadCause cause = PageReloadCause::reloaded;
        std::optional<std::uint64_t> awaited_batch;  // the number it will end as
        std::optional<BatchSummary> batch;
        bool committed = false;
    };
    std::optional<Pending> pending_;
};

}  // namespace tavrel::desktop
