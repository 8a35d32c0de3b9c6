#pragma once
// The application configuration the program carries inside itself: identity, the main window,
// the page's content-security policy, the one capability and the page primitives. Nothing of it
// is read from disk and nothing of it changes while the program runs.
#include "config/asset_table.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::desktop::config {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;  // lower case
    std::string authors;
    std::string description;
};

struct Rgba {
    unsigned char red = 0, green = 0, blue = 0, alpha = 255;
};

enum class TitleBarStyle { visible, transparent, overlay };

struct WindowConfig {
    std::string label;
    std::string page;  // a path of the program's own pages, relative to the page folder
    std::string title;
    double width = 0, height = 0;          // logical pixels
    double min_width = 0, min_height = 0;  // logical pixels
    bool title_hidden = false;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    Rgba background;
};

// The smallest height the page is laid out for: at 1000 x 620 every region still fits without the
// page scrolling as a whole. Set-up lowers the configured minimum (720, kept for the moment
// before set-up and for a window without a monitor) to it; smaller work areas get their own height.
inline constexpr double kSmallestHeightThePageFits = 620;

struct Capability {
    std::string identifier;
    std::string description;
    bool local_pages_only = true;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;  // in order
};

struct AppConfig {
    Identity identity;
    WindowConfig main_window;
    std::string content_security_policy;
    Capability capability;
    // Hash sources of the shell's own scripts, added to every page's script-src.
    std::vector<std::string> shell_script_hashes;
    // Hash sources of each page's inline scripts and styles.
    std::map<std::string, std::vector<std::string>> page_inline_hashes;
};

// Everything the shell is built from.
struct Context {
    AppConfig config;
    AssetTable assets;
    // The shell's page primitives, injected into the program's own pages before their scripts.
    std::string_view page_primitives_script;
    // The PNG of the default window icon; none leaves the windows without a default icon.
    std::optional<std::string> window_icon_png;
    // Shell commands the page may call, resolved from the capability's permissions.
    std::vector<std::string> allowed_shell_commands;
};

inline constexpr std::string_view ipc_origin = "ipc://localhost";
inline constexpr std::string_view page_scheme = "tavrel";
inline constexpr std::string_view page_origin = "tavrel://app";
inline constexpr std::string_view window_icon_path = "/brand/app-icon.png";

AppConfig app_config();

// The policy text with the given hash sources appended to script-src.
std::string policy_with_script_hashes(const std::string& policy, const std::vector<std::string>& hashes);

// The policy header of one served page: the configured policy with the shell's script hashes and
// the page's own inline hashes in script-src.
std::string page_policy(const AppConfig& config, std::string_view page_path);

// "core:<plugin>:allow-<command-with-dashes>" names the shell command "shell:<plugin>|<command_with_underscores>".
std::optional<std::string> shell_command_of_permission(std::string_view permission);
std::vector<std::string> allowed_shell_commands(const Capability& capability);

// Builds the shell's context from the page-file table.
Context generated_context(AssetTable assets);

}  // namespace tavrel::desktop::config
