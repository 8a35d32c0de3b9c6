/*
 * Builds the configuration from constants in code and derives from it what the shell enforces:
 * each page's content-security policy and the list of shell commands the page may call.
 * generated_context assembles the shell's context once from a page-file table, while page_policy
 * works out a page's policy from a finished configuration.
 */
#include "config/app_config.hpp"

#include "config/page_primitives.hpp"

namespace tavrel::desktop::config {

namespace {

// Directives must stay separated by exactly "; ", since policy_with_script_hashes splits on that
// text.
std::string assemble_policy() {
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src ipc: " +
           std::string(ipc_origin) + "; object-src 'none'; frame-src 'none'; media-src 'none'";
}

}  // namespace

AppConfig app_config() {
    AppConfig config;
    config.identity = {"Tavrel", TAVREL_VERSION, "com.tavrel.desktop", "tavrel", "", ""};
    config.main_window = WindowConfig{
        .label = "main",
        .page = "index.html",
        .title = "Tavrel",
        .width = 1280,
        .height = 940,
        .min_width = 1000,
        .min_height = 720,
        .title_hidden = true,
        .title_bar_style = TitleBarStyle::overlay,
        .background = Rgba{0x10, 0x13, 0x11, 255},
    };
    config.content_security_policy = assemble_policy();
    config.capability = Capability{
        .identifier = "local-ui",
        .description = "",
        .local_pages_only = true,
        .windows = {"main"},
        .permissions = {"core:event:allow-listen", "core:event:allow-unlisten", "core:window:allow-start-dragging"},
    };
    config.shell_script_hashes = {std::string(page_primitives_hash)};
    // Keys carry the leading slash, unlike main_window.page, and page_policy looks them up by
    // exact text.
    config.page_inline_hashes = {{"/index.html", {}}};
    return config;
}

// With hash H, "default-src 'self'; script-src 'self'" becomes "default-src 'self'; script-src
// 'self' H". A policy without script-src comes back unchanged, the hashes dropped.
std::string policy_with_script_hashes(const std::string& policy, const std::vector<std::string>& hashes) {
    // Directives are joined by "; "; the hashes go at the end of the script-src one.
    std::string result;
    std::size_t start = 0;
    // The last directive sets start to size + 2, which ends the loop; "<=" keeps a trailing "; "
    // intact.
    while (start <= policy.size()) {
        std::size_t end = policy.find("; ", start);
        if (end == std::string::npos) end = policy.size();
        std::string directive = policy.substr(start, end - start);
        // The space in the prefix keeps longer names such as script-src-elem from matching.
        if (directive == "script-src" || directive.starts_with("script-src ")) {
            for (const std::string& hash : hashes) directive += " " + hash;
        }
        result += (start == 0 ? "" : "; ") + directive;
        start = end + 2;
    }
    return result;
}

std::string page_policy(const AppConfig& config, std::string_view page_path) {
    std::vector<std::string> hashes = config.shell_script_hashes;
    // A page without an entry still gets the shell's script hashes.
    if (auto inline_hashes = config.page_inline_hashes.find(std::string(page_path));
        inline_hashes != config.page_inline_hashes.end()) {
        hashes.insert(hashes.end(), inline_hashes->second.begin(), inline_hashes->second.end());
    }
    return policy_with_script_hashes(config.content_security_policy, hashes);
}

// "core:window:allow-start-dragging" loses "core:", splits at 6 and yields
// "shell:window|start_dragging". Only the command part has its dashes replaced.
std::optional<std::string> shell_command_of_permission(std::string_view permission) {
    constexpr std::string_view prefix = "core:";
    constexpr std::string_view allow = ":allow-";
    if (!permission.starts_with(prefix)) return std::nullopt;
    permission.remove_prefix(prefix.size());
    const std::size_t split = permission.find(allow);
    // Position 0 means an empty plugin name, as in "core::allow-x".
    if (split == std::string_view::npos || split == 0) return std::nullopt;
    std::string command(permission.substr(split + allow.size()));
    if (command.empty()) return std::nullopt;
    for (char& c : command) {
        if (c == '-') c = '_';
    }
    return "shell:" + std::string(permission.substr(0, split)) + "|" + command;
}

// Permissions that name no shell command are skipped silently; the rest keep their order.
std::vector<std::string> allowed_shell_commands(const Capability& capability) {
    std::vector<std::string> commands;
    for (const std::string& permission : capability.permissions) {
        if (std::optional<std::string> command = shell_command_of_permission(permission)) commands.push_back(*command);
    }
    return commands;
}

Context generated_context(AssetTable assets) {
    AppConfig config = app_config();
    // Must be resolved before config is moved into the Context.
    std::vector<std::string> allowed = allowed_shell_commands(config.capability);
    std::optional<std::string> icon = assets.file(window_icon_path);
    return Context{std::move(config), assets, page_primitives_script, std::move(icon), std::move(allowed)};
}

}  // namespace tavrel::desktop::config
