#pragma once
// The "progress" event of a batch.
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

class EventSink;

// One per movie of a batch, alive while the movie is processed.
struct ProgressContext {
    std::string id;
    std::size_t index = 0;                 // 0-based position in ids
    std::span<const std::string> ids;      // the whole "ids" list of the batch
    std::shared_ptr<EventSink> events;
};

// Sets "id", "index" and "total" from the context (replacing what the object holds) and sends
// the object as the event "progress". Any thread; a failure to send is ignored.
void emit_progress(const ProgressContext& context, nlohmann::json object);

// Sends {"state": "processing", "progress": p}; p is null when it is not finite.
void emit_processing(const ProgressContext& context, double progress);

}  // namespace tavrel::desktop
