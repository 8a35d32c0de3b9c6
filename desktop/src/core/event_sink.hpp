#pragma once
// Where the core sends events for the page; the program layer's AppHandle is one.
#include <string>
#include <string_view>

namespace tavrel::desktop {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Sends an event with a JSON payload text to every webview; false when sending failed.
    virtual bool emit(std::string_view event, const std::string& payload_json) = 0;
};

}  // namespace tavrel::desktop
