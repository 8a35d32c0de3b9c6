#pragma once
// Where the core sends events for the page; the program layer's AppHandle is one.
#include <string>
#include <string_view>

namespace tavrel::desktop {

struct BatchSummary;

class EventSink {
public:
    virtual ~EventSink() = default;
    // Sends an event with a JSON payload text to every webview; false when sending failed.
    virtual bool emit(std::string_view event, const std::string& payload_json) = 0;
    // Told from the batch's thread once a batch no longer runs, with what it came to.
    virtual void batch_ended(const BatchSummary&) {}
};

}  // namespace tavrel::desktop
