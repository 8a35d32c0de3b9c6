// The page bridge against a real web view on a display, with WebKit's function call replaced by a
// recorder: what the bridge hands to the view, and what it leaves for nobody to free.
#include "shell/page_bridge.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

std::vector<GVariant*> recorded_arguments;

}  // namespace

// Takes the place of WebKit's own: keeps a reference to the arguments of every call.
extern "C" void webkit_web_view_call_async_javascript_function(WebKitWebView*, const char*, gssize, GVariant* arguments,
                                                               const char*, const char*, GCancellable*,
                                                               GAsyncReadyCallback, gpointer) {
    recorded_arguments.push_back(g_variant_ref(arguments));
}

namespace tavrel::desktop::shell {
namespace {

// A bridge attached to a real view, whose calls into the page the recorder above keeps.
class PageBridgeOnAView : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        content = webkit_user_content_manager_new();
        bridge = std::make_shared<PageBridge>(content, "", [](const std::string&, nlohmann::json, Responder) {});
        view = webkit_web_view_new_with_user_content_manager(content);
        g_object_ref_sink(view);
        bridge->attach(WEBKIT_WEB_VIEW(view));
    }
    void TearDown() override {
        if (view == nullptr) return;
        gtk_widget_destroy(view);
        g_object_unref(view);
        g_object_unref(content);
    }

    WebKitUserContentManager* content = nullptr;
    std::shared_ptr<PageBridge> bridge;
    GtkWidget* view = nullptr;
    Responder responder{[](std::string) {}, [](std::string) {}};
};

// Every event and answer crosses here; a floating value left with the view is never freed, so the
// program's memory grew with every movie written.
TEST_F(PageBridgeOnAView, LeavesNoFloatingArgumentsWithTheView) {
    bridge->listen(nlohmann::json{{"event", "progress"}, {"handler", 1}}, responder);

    bridge->deliver("progress", R"({"state":"processing"})");

    ASSERT_EQ(recorded_arguments.size(), 1u);
    EXPECT_FALSE(g_variant_is_floating(recorded_arguments[0]));
    for (GVariant* arguments : recorded_arguments) g_variant_unref(arguments);
    recorded_arguments.clear();
}

// News for a page that may or may not listen yet: the batch's outcome can be known before or after
// the new page subscribes; either way the page hears it once.
TEST_F(PageBridgeOnAView, AHeldEventReachesThePageOnceWhetherItListensBeforeOrAfter) {
    const auto listen = [&](unsigned handler) {
        bridge->listen(nlohmann::json{{"event", "tavrel://page-reloaded"}, {"handler", handler}}, responder);
    };
    recorded_arguments.clear();

    bridge->hold_for_listener("tavrel://page-reloaded", R"("before")");
    EXPECT_TRUE(recorded_arguments.empty());
    listen(1);
    listen(2);
    ASSERT_EQ(recorded_arguments.size(), 1u);
    bridge->hold_for_listener("tavrel://page-reloaded", R"("after")");
    ASSERT_EQ(recorded_arguments.size(), 2u);
    listen(3);
    EXPECT_EQ(recorded_arguments.size(), 2u);

    std::vector<std::pair<guint32, std::string>> sent;
    for (GVariant* arguments : recorded_arguments) {
        GVariantDict dict;
        g_variant_dict_init(&dict, arguments);
        guint32 listener = 0;
        const char* payload = nullptr;
        g_variant_dict_lookup(&dict, "listener", "u", &listener);
        g_variant_dict_lookup(&dict, "payloadText", "&s", &payload);
        sent.emplace_back(listener, payload ? payload : "");
        g_variant_dict_clear(&dict);
        g_variant_unref(arguments);
    }
    recorded_arguments.clear();
    EXPECT_EQ(sent, (std::vector<std::pair<guint32, std::string>>{{1, R"("before")"}, {1, R"("after")"}}));
}

}  // namespace
}  // namespace tavrel::desktop::shell
