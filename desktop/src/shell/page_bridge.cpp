/*
 * Takes command calls from the page to a sink and sends answers and events back as calls of two
 * constant scripts. A posted message is read into a PageCall, paired with a Responder, checked and
 * handed to the sink; the answer may come later from another thread and returns through
 * on_main_thread to settle. Events go through the listener map, with one held for a listener not
 * yet registered. Both ways out end in call_page, which drops its arguments while no view is
 * attached.
 */
#include "shell/page_bridge.hpp"

#include "app/command_call.hpp"
#include "common/utf8.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_scheme.hpp"

#include <memory>
#include <optional>

namespace tavrel::desktop::shell {

namespace {

constexpr const char* channel_name = "tavrel";
// Constant scripts; what they carry travels only in the call's arguments.
constexpr const char* deliver_body =
    "const deliver = window.__TAVREL_SHELL__ && window.__TAVREL_SHELL__[Symbol.for('tavrel.deliver')];\n"
    "if (deliver) deliver(listener, event, payloadText);";
constexpr const char* settle_body =
    "const settle = window.__TAVREL_SHELL__ && window.__TAVREL_SHELL__[Symbol.for('tavrel.settle')];\n"
    "if (settle) settle(page, call, outcome, text);";

// The keys become parameter names of the called script, so they must match the names used in
// deliver_body and settle_body. Inserting takes over each floating value; the result is floating
// too, for call_page to sink.
GVariant* arguments_of(std::initializer_list<std::pair<const char*, GVariant*>> values) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    for (const auto& [name, value] : values) g_variant_dict_insert_value(&arguments, name, value);
    return g_variant_dict_end(&arguments);
}

// Given a length, GLib also refuses a NUL byte, which would cut the text short where it is later
// passed on as a C string.
bool is_utf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// A call as the primitives post it: the page that posted it and its number beside the call's
// JSON text, so that a text the JSON reader refuses can still be answered.
struct PageCall {
    std::optional<std::string> page;
    std::optional<std::uint64_t> number;
    nlohmann::json body;  // discarded when the text is not JSON
};

std::optional<std::string> page_name(JSCValue* message) {
    JSCValue* page = jsc_value_object_get_property(message, "page");
    std::optional<std::string> read;
    if (jsc_value_is_string(page)) {
        gchar* text = jsc_value_to_string(page);
        if (text) read = text;
        g_free(text);
    }
    g_object_unref(page);
    return read;
}

std::optional<std::uint64_t> call_number(JSCValue* message) {
    JSCValue* number = jsc_value_object_get_property(message, "call");
    std::optional<std::uint64_t> read;
    if (jsc_value_is_number(number)) {
        const double value = jsc_value_to_double(number);
        // The range is tested before the cast, as casting NaN or a value too large for 64 bits is
        // undefined. The upper bound is 2^53 - 1, up to which a double holds each integer exactly;
        // 2.5 casts to 2, differs from it and gives no number.
        if (value >= 1 && value <= 9007199254740991.0 && value == static_cast<double>(static_cast<std::uint64_t>(value)))
            read = static_cast<std::uint64_t>(value);
    }
    g_object_unref(number);
    return read;
}

PageCall read_call(WebKitJavascriptResult* result) {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message)) return {};
    // The body starts as discarded, so a text that is missing or not a string ends up like one
    // that fails to parse: on_message can still reject it under its page and number.
    PageCall call{page_name(message), call_number(message), nlohmann::json::value_t::discarded};
    JSCValue* text = jsc_value_object_get_property(message, "text");
    if (jsc_value_is_string(text)) {
        gchar* json = jsc_value_to_string(text);
        call.body = nlohmann::json::parse(json ? json : "", nullptr, false);
        g_free(json);
    }
    g_object_unref(text);
    return call;
}

}  // namespace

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

    const std::string signal = std::string("script-message-received::") + channel_name;
    // Connected before the handler is registered, so that no message can arrive with nobody
    // connected.
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content, channel_name);
}

// Must come before ShellApp connects its own load-changed handler: GLib runs handlers in
// connection order, and that one may call hold_for_listener on the same commit. With the old
// document's listeners still present, the news would go to one of their ids instead of waiting for
// the new page.
void PageBridge::attach(WebKitWebView* view) {
    view_ = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    // Events still queued when the window has closed go nowhere.
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<PageBridge*>(self)->view_ = nullptr;
                     }), this);
}

void PageBridge::on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
    auto& bridge = *static_cast<PageBridge*>(self);
    PageCall call = read_call(message);
    // A message without its page and call number has nobody to answer; only the shell's
    // primitives post here.
    if (!call.page || !call.number) return;
    Responder responder = bridge.responder_for(std::move(*call.page), *call.number);
    // Only the program's own page reaches the program.
    const char* uri = bridge.view_ ? webkit_web_view_get_uri(bridge.view_) : nullptr;
    if (!uri || !is_own_page(uri)) return responder.reject("Calls are accepted only from the program's own pages");
    nlohmann::json& body = call.body;
    // A discarded body is not an object, so malformed JSON is refused here too.
    if (!body.is_object() || !body.contains("command") || !body["command"].is_string())
        return responder.reject("A command call needs a command name");
    nlohmann::json args = body.contains("args") ? std::move(body["args"]) : nlohmann::json::object();
    bridge.sink_(body["command"].get<std::string>(), std::move(args), std::move(responder));
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document starts with no subscriptions; until it replaces the old one, the old one
    // keeps its own.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    static_cast<PageBridge*>(self)->listeners_.clear();
}

Responder PageBridge::responder_for(std::string page, std::uint64_t call) {
    // Page and number are copied because the answer can come after on_message has returned. The
    // outcome travels as a bare pointer, which works only for string literals like the two below.
    // weak_from_this needs a bridge owned by a shared_ptr; otherwise lock finds nothing and no
    // answer is sent.
    auto answer = [bridge = weak_from_this(), page = std::move(page), call](const char* outcome, std::string text) {
        on_main_thread([bridge, page, call, outcome, text = std::move(text)] {
            // Locked inside the main-thread work: an answer that comes after the bridge is gone is
            // dropped, and a living bridge stays alive while it settles.
            if (std::shared_ptr<PageBridge> alive = bridge.lock()) alive->settle(page, call, outcome, text);
        });
    };
    return Responder([answer](std::string json_text) { answer("value", std::move(json_text)); },
                     [answer](std::string message) { answer("error", std::move(message)); });
}

void PageBridge::settle(const std::string& page, std::uint64_t call, const char* outcome, const std::string& text) {
    // Only UTF-8 crosses; a message with other bytes still reaches the page, mended.
    const std::string sendable = to_text_lossy(text);
    call_page(settle_body, arguments_of({{"page", g_variant_new_string(to_text_lossy(page).c_str())},
                                         {"call", g_variant_new_uint64(call)},
                                         {"outcome", g_variant_new_string(outcome)},
                                         {"text", g_variant_new_string(sendable.c_str())}}));
}

void PageBridge::deliver(const std::string& event, const std::string& payload_json) {
    // Unlike an answer, an event that is not UTF-8 is dropped, not mended.
    if (!is_utf8(payload_json) || !is_utf8(event)) return;
    for (const auto& [listener, name] : listeners_) {
        if (name == event) send_event(listener, event, payload_json);
    }
}

void PageBridge::hold_for_listener(const std::string& event, const std::string& payload_json) {
    if (!is_utf8(payload_json) || !is_utf8(event)) return;
    // With ids 3 and 7 listening to the event, only 3 gets it, as the map is ordered by id.
    for (const auto& [listener, name] : listeners_) {
        if (name != event) continue;
        held_.reset();
        return send_event(listener, event, payload_json);
    }
    held_ = HeldEvent{event, payload_json};
}

void PageBridge::send_event(unsigned listener, const std::string& event, const std::string& payload_json) {
    call_page(deliver_body, arguments_of({{"listener", g_variant_new_uint32(listener)},
                                          {"event", g_variant_new_string(event.c_str())},
                                          {"payloadText", g_variant_new_string(payload_json.c_str())}}));
}

void PageBridge::call_page(const char* body, GVariant* arguments) {
    if (!view_) {
        // The floating value has no other owner, so it is sunk and released even without a view.
        g_variant_unref(g_variant_ref_sink(arguments));
        return;
    }
    // The view only reads the arguments: the floating value is ours to free.
    GVariant* owned = g_variant_ref_sink(arguments);
    // The null world name means the page's main world, where the injected primitives run as well.
    webkit_web_view_call_async_javascript_function(view_, body, -1, owned, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(owned);
}

void PageBridge::listen(const nlohmann::json& args, Responder& responder) {
    CommandCall call{"shell:event|listen", args, responder, nullptr};
    Result<std::string> event = page_input<std::string>(call, "event");
    if (!event) return responder.reject(event.error());
    Result<unsigned> handler = page_input<unsigned>(call, "handler");
    if (!handler) return responder.reject(handler.error());
    // The page chooses the id; listening again with the same one replaces its event name.
    listeners_[handler.value()] = event.value();
    responder.reply(handler.value());
    if (held_ && held_->event == event.value()) {
        // Sent before the reset, since send_event receives references into held_. A held event of
        // another name stays held.
        send_event(handler.value(), held_->event, held_->payload_json);
        held_.reset();
    }
}

void PageBridge::unlisten(const nlohmann::json& args, Responder& responder) {
    CommandCall call{"shell:event|unlisten", args, responder, nullptr};
    Result<unsigned> listener = page_input<unsigned>(call, "eventId");
    if (!listener) return responder.reject(listener.error());
    listeners_.erase(listener.value());
    responder.reply(nullptr);
}

}  // namespace tavrel::desktop::shell
