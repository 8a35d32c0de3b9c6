#pragma once
// The page's command and event channel: script messages in, function calls out.
#include "app/responder.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include <webkit2/webkit2.h>

namespace tavrel::desktop::shell {

// Receives every command call of the program's own page with the means to answer it once.
using CommandSink = std::function<void(const std::string& command, nlohmann::json args, Responder responder)>;

// Nothing of WebKit's script context is kept past the message handler: WebKit releases the
// context its messages arrive in after a few idle seconds, and a value built in it later is
// built in a dead virtual machine. Answers and events reach the page as arguments of a
// function call instead, which WebKit builds in its current context.
class PageBridge : public std::enable_shared_from_this<PageBridge> {
public:
    // Injects the page primitives into the program's own pages and opens the message channel.
    PageBridge(WebKitUserContentManager* content, std::string_view primitives_script, CommandSink sink);
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    void attach(WebKitWebView* view);

    // Main thread only. Sends the event, as data, to every listener the page registered for it.
    void deliver(const std::string& event, const std::string& payload_json);

    // The shell's own event commands.
    void listen(const nlohmann::json& args, Responder& responder);
    void unlisten(const nlohmann::json& args, Responder& responder);

    // Main thread only. Keeps the event, across loads of the page, until the page listens to it,
    // and sends it to that first listener alone (at once when the page listens already); a later
    // one replaces it. For news a page can only be given once it has started.
    void hold_for_listener(const std::string& event, const std::string& payload_json);

private:
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    // Answers the call from any thread; the answer goes to the page on the main thread, named by
    // the page that posted the call, which settles only its own calls.
    Responder responder_for(std::string page, std::uint64_t call);
    void settle(const std::string& page, std::uint64_t call, const char* outcome, const std::string& text);
    void send_event(unsigned listener, const std::string& event, const std::string& payload_json);
    void call_page(const char* body, GVariant* arguments);

    struct HeldEvent {
        std::string event;
        std::string payload_json;
    };

    CommandSink sink_;
    WebKitWebView* view_ = nullptr;
    std::map<unsigned, std::string> listeners_;  // listener id -> event name, for the current document
    std::optional<HeldEvent> held_;
};

}  // namespace tavrel::desktop::shell
