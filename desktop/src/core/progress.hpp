#pragma once
// The "progress" event of a batch.
#include "core/records.hpp"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tavrel::desktop {

class EventSink;

// One per movie of a batch, alive while the movie is processed.
struct ProgressContext {
    std::string id;
    std::size_t index = 0;                 // 0-based position in ids
    std::span<const std::string> ids;      // the whole "ids" list of the batch
    std::shared_ptr<EventSink> events;
};

// Sends the state as the event "progress" with "id", "index" and "total" from the context (over
// any the state holds). Any thread; a failure to send is ignored.
void emit_progress(const ProgressContext& context, ProgressState state);

// Sends {"state": "processing", "progress": p}; p is null when it is not finite.
void emit_processing(const ProgressContext& context, double progress);

}  // namespace tavrel::desktop
