// The configuration values the page and the core rely on.
#include "config/app_config.hpp"
#include "config/page_primitives.hpp"

#include <gtest/gtest.h>
#include <glib.h>

namespace {

using namespace tavrel::desktop::config;

// Pins the configuration the program is built with and the functions that derive other values from
// it: the page policy with script hashes, the shell commands a capability allows, and the context
// made from the page files. The policy texts are compared whole, so the order of directives and
// their spacing count as well. The hash test recomputes its value from the injected script, so a
// change to that script needs a new page_primitives_hash.
TEST(AppConfig, PolicyIsAssembledDirectiveByDirective) {
    EXPECT_EQ(app_config().content_security_policy,
              "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
              "connect-src ipc: ipc://localhost; object-src 'none'; frame-src 'none'; media-src 'none'");
}

TEST(AppConfig, ShellScriptHashIsTheSha256OfTheInjectedScript) {
    // GLib answers the digest as newly allocated hexadecimal text, two characters a byte, which
    // the caller has to free.
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                             reinterpret_cast<const guchar*>(page_primitives_script.data()),
                                             page_primitives_script.size());
    guint8 digest[32];
    // Each pair of characters becomes one byte, for example "1f" gives 31. A policy hash is the
    // base64 form of these 32 raw bytes, not of the hexadecimal text.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<guint8>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    g_free(hex);
    gchar* base64 = g_base64_encode(digest, sizeof digest);
    const std::string expected = "'sha256-" + std::string(base64) + "'";
    g_free(base64);

    EXPECT_EQ(std::string(page_primitives_hash), expected);
    EXPECT_EQ(app_config().shell_script_hashes, std::vector<std::string>{expected});
    // "/index.html" has no inline hashes of its own, so the shell script's hash is the one
    // addition, placed at the end of script-src with the other directives untouched.
    EXPECT_EQ(page_policy(app_config(), "/index.html"),
              "default-src 'self'; script-src 'self' " + expected +
                  "; style-src 'self'; img-src 'self' data:; connect-src ipc: ipc://localhost; "
                  "object-src 'none'; frame-src 'none'; media-src 'none'");
}

TEST(AppConfig, HashesGoOnlyIntoScriptSrc) {
    const std::vector<std::string> hashes{"'sha256-A'", "'sha256-B'"};
    struct Case {
        std::string policy, expected;
    };
    // The directive name has to match in full: script-src-elem begins with the same letters but
    // gets nothing. An existing 'none' is kept in front of the hashes, and a policy without
    // script-src comes back unchanged even when it has default-src.
    for (const Case& c : std::vector<Case>{
             {"script-src 'self'", "script-src 'self' 'sha256-A' 'sha256-B'"},
             {"default-src 'self'; script-src 'self'", "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
             {"script-src-elem 'self'; script-src 'none'",
              "script-src-elem 'self'; script-src 'none' 'sha256-A' 'sha256-B'"},
             {"default-src 'self'", "default-src 'self'"},
         }) {
        EXPECT_EQ(policy_with_script_hashes(c.policy, hashes), c.expected) << c.policy;
    }
    // With no hashes the text stays as it was, without a trailing blank.
    EXPECT_EQ(policy_with_script_hashes("script-src 'self'", {}), "script-src 'self'");
}

TEST(AppConfig, CapabilityAllowsExactlyThreeShellCommands) {
    const Capability capability = app_config().capability;
    EXPECT_EQ(capability.identifier, "local-ui");
    EXPECT_EQ(capability.description, "");
    EXPECT_TRUE(capability.local_pages_only);
    EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
    EXPECT_EQ(capability.permissions, (std::vector<std::string>{"core:event:allow-listen", "core:event:allow-unlisten",
                                                                 "core:window:allow-start-dragging"}));
    // The results keep the order of the permissions. The part after "allow-" becomes the command,
    // with hyphens turned into underscores: "core:window:allow-start-dragging" gives
    // "shell:window|start_dragging".
    EXPECT_EQ(allowed_shell_commands(capability),
              (std::vector<std::string>{"shell:event|listen", "shell:event|unlisten", "shell:window|start_dragging"}));
}

TEST(AppConfig, PermissionNamesOnlyAllowRulesOfTheShell) {
    // Each text breaks the pattern in one place: a deny rule, another prefix, an empty middle
    // part, an empty command, no rule at all, and no text.
    for (const char* refused : {"core:window:deny-close", "plugin:event:allow-listen", "core::allow-listen",
                                "core:event:allow-", "core:event", ""}) {
        EXPECT_FALSE(shell_command_of_permission(refused)) << refused;
    }
}

TEST(AppConfig, IdentityAndMainWindow) {
    const AppConfig config = app_config();
    EXPECT_EQ(config.identity.product_name, "Tavrel");
    EXPECT_EQ(config.identity.version, TAVREL_VERSION);
    EXPECT_EQ(config.identity.identifier, "com.tavrel.desktop");
    EXPECT_EQ(config.identity.package_name, "tavrel");
    // The joined text is empty only if both parts are.
    EXPECT_EQ(config.identity.authors + config.identity.description, "");

    const WindowConfig& window = config.main_window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.page, "index.html");
    EXPECT_EQ(window.title, "Tavrel");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 940);
    EXPECT_EQ(window.min_width, 1000);
    EXPECT_EQ(window.min_height, 720);
    EXPECT_TRUE(window.title_hidden);
    EXPECT_EQ(window.title_bar_style, TitleBarStyle::overlay);
    EXPECT_EQ(window.background.red, 0x10);
    EXPECT_EQ(window.background.green, 0x13);
    EXPECT_EQ(window.background.blue, 0x11);
    EXPECT_EQ(window.background.alpha, 255);
    // The page must be listed with an empty list of hashes; a map without the entry would not be
    // equal.
    EXPECT_EQ(config.page_inline_hashes, (std::map<std::string, std::vector<std::string>>{{"/index.html", {}}}));
}

// The page's footer is static text; the build's project version is the one source it must match.
TEST(AppConfig, PageFooterShowsTheBuildsVersion) {
    const std::optional<std::string> page = page_assets().file("/index.html");
    // This has to stop the test when the page is absent, because the next check dereferences the
    // optional.
    ASSERT_TRUE(page);
    EXPECT_NE(page->find(std::string("<span class=\"footer-version\">v") + TAVREL_VERSION + "</span>"),
              std::string::npos);
}

TEST(AppConfig, ContextCarriesTheIconOnlyWhenThePageHasOne) {
    const Context context = generated_context(page_assets());
    // Without an icon file the right side is empty, and the context must then be without an icon
    // too.
    EXPECT_EQ(context.window_icon_png, page_assets().file("/brand/app-icon.png"));
    EXPECT_NE(context.page_primitives_script.find("__TAVREL_SHELL__"), std::string_view::npos);
    EXPECT_EQ(context.allowed_shell_commands.size(), 3u);
}

}  // namespace
