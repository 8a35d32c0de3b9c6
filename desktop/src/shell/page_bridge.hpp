#pragma once
// The page's command and event channel: script messages in, event calls out.
#include "app/responder.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <webkit2/webkit2.h>

namespace tavrel::desktop::shell {

// Receives every command call of the program's own page with the means to answer it once.
using CommandSink = std::function<void(const std::string& command, nlohmann::json args, Responder responder)>;

class PageBridge {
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

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    CommandSink sink_;
    WebKitWebView* view_ = nullptr;
    std::map<unsigned, std::string> listeners_;  // listener id -> event name, for the current document
};

// A responder that answers the page's script message on the main thread, from any thread.
Responder reply_responder(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace tavrel::desktop::shell
