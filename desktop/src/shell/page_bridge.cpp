#include "shell/page_bridge.hpp"

#include "app/command_call.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_scheme.hpp"

#include <memory>

namespace tavrel::desktop::shell {

namespace {

constexpr const char* channel_name = "tavrel";
// Constant script; the event travels only in the call's arguments.
constexpr const char* deliver_body =
    "const deliver = window.__TAVREL_SHELL__ && window.__TAVREL_SHELL__[Symbol.for('tavrel.deliver')];\n"
    "if (deliver) deliver(listener, event, payloadText);";

// The reply and its script context, released on the main thread whoever drops the last reference.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        WebKitScriptMessageReply* held = reply;
        on_main_thread([held] { webkit_script_message_reply_unref(held); });
        unref_on_main_thread(context);
    }
};

}  // namespace

Responder reply_responder(WebKitScriptMessageReply* reply, JSCContext* context) {
    auto pending = std::make_shared<PendingReply>(reply, context);
    return Responder(
        [pending](std::string json_text) {
            on_main_thread([pending, json_text = std::move(json_text)] {
                JSCValue* value = jsc_value_new_from_json(pending->context, json_text.c_str());
                webkit_script_message_reply_return_value(pending->reply, value);
                g_object_unref(value);
            });
        },
        [pending](std::string message) {
            on_main_thread([pending, message = std::move(message)] {
                webkit_script_message_reply_return_error_message(pending->reply, message.c_str());
            });
        });
}

PageBridge::PageBridge(WebKitUserContentManager* content, std::string_view primitives_script, CommandSink sink)
    : sink_(std::move(sink)) {
    const std::string own_pages = page_uri("*");
    const char* allow_list[] = {own_pages.c_str(), nullptr};
    const std::string source(primitives_script);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel_name, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + channel_name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
}

void PageBridge::attach(WebKitWebView* view) {
    view_ = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    // Events still queued when the window has closed go nowhere.
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<PageBridge*>(self)->view_ = nullptr;
                     }), this);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
    auto& bridge = *static_cast<PageBridge*>(self);
    Responder responder = reply_responder(reply, jsc_value_get_context(message));
    // Only the program's own page reaches the program.
    const char* uri = bridge.view_ ? webkit_web_view_get_uri(bridge.view_) : nullptr;
    if (!uri || !is_own_page(uri)) {
        responder.reject("Calls are accepted only from the program's own pages");
        return TRUE;
    }
    nlohmann::json call;
    if (jsc_value_is_string(message)) {
        gchar* text = jsc_value_to_string(message);
        call = nlohmann::json::parse(text ? text : "", nullptr, false);
        g_free(text);
    }
    if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
        responder.reject("A command call needs a command name");
        return TRUE;
    }
    nlohmann::json args = call.contains("args") ? std::move(call["args"]) : nlohmann::json::object();
    bridge.sink_(call["command"].get<std::string>(), std::move(args), std::move(responder));
    return TRUE;
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document starts with no subscriptions.
    if (event == WEBKIT_LOAD_STARTED) static_cast<PageBridge*>(self)->listeners_.clear();
}

void PageBridge::deliver(const std::string& event, const std::string& payload_json) {
    if (!view_ || !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr) ||
        !g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr)) {
        return;
    }
    for (const auto& [listener, name] : listeners_) {
        if (name != event) continue;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "listener", g_variant_new_uint32(listener));
        g_variant_dict_insert_value(&arguments, "event", g_variant_new_string(event.c_str()));
        g_variant_dict_insert_value(&arguments, "payloadText", g_variant_new_string(payload_json.c_str()));
        webkit_web_view_call_async_javascript_function(view_, deliver_body, -1, g_variant_dict_end(&arguments),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

void PageBridge::listen(const nlohmann::json& args, Responder& responder) {
    CommandCall call{"shell:event|listen", args, responder, nullptr};
    Result<std::string> event = page_input<std::string>(call, "event");
    if (!event) return responder.reject(event.error());
    Result<unsigned> handler = page_input<unsigned>(call, "handler");
    if (!handler) return responder.reject(handler.error());
    listeners_[handler.value()] = event.value();
    responder.reply(handler.value());
}

void PageBridge::unlisten(const nlohmann::json& args, Responder& responder) {
    CommandCall call{"shell:event|unlisten", args, responder, nullptr};
    Result<unsigned> listener = page_input<unsigned>(call, "eventId");
    if (!listener) return responder.reject(listener.error());
    listeners_.erase(listener.value());
    responder.reply(nullptr);
}

}  // namespace tavrel::desktop::shell
