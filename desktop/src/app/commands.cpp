#include "core/backend.hpp"
#include "core/batch.hpp"
#include "core/settings.hpp"
#include "app/command_call.hpp"
#include "platform/atomic_file.hpp"
#include "platform/launch.hpp"

namespace tavrel::desktop {

// This text and the missing-state one keep the wording of the earlier program's command bridge,
// which the page and its users already know.
std::string invalid_args_text(const std::string& key, const std::string& command, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

Result<std::shared_ptr<Backend>> state_input(const CommandCall& call) {
    std::shared_ptr<Backend> backend = call.app->state().backend();
    if (!backend) {
        return error("state not managed for field `state` on command `" + call.name +
                     "`. You must call `.manage()` before using this command");
    }
    return backend;
}

std::vector<std::string> show_item_command(const std::filesystem::path& absolute_file) {
    // The URI is percent-encoded, so no quote or backslash can reach the GVariant text.
    return {"gdbus",
            "call",
            "--session",
            "--dest",
            "org.freedesktop.FileManager1",
            "--object-path",
            "/org/freedesktop/FileManager1",
            "--method",
            "org.freedesktop.FileManager1.ShowItems",
            "['" + platform::file_uri(absolute_file) + "']",
            ""};
}

void cancel_command(CommandCall& call) {
    Result<std::shared_ptr<Backend>> backend = state_input(call);
    if (!backend) return call.responder.reject(backend.error());
    request_cancel(*backend.value());
    call.responder.reply(nullptr);
}

void reveal_command(CommandCall& call) {
    Result<std::shared_ptr<Backend>> backend = state_input(call);
    if (!backend) return call.responder.reject(backend.error());
    Result<std::string> file = page_input<std::string>(call, "file");
    if (!file) return call.responder.reject(file.error());

    const std::filesystem::path path(file.value());
    bool published = false;
    {
        auto outputs = backend.value()->published_outputs.lock();
        published = outputs->contains(path);
    }
    if (!published) return call.responder.reject("Unknown output file");

    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    if (absolute.empty()) absolute = path;
    std::filesystem::path folder = absolute.parent_path();
    // Without a file manager on the session bus the call fails; the folder is opened instead.
    std::shared_ptr<AppHandle> app = call.app;
    std::weak_ptr<AppHandle> weak_app = app;
    Status started = app->start_program(show_item_command(absolute), [weak_app, folder](bool succeeded) {
        if (succeeded) return;
        // The call was answered long ago; a folder that cannot be opened either is left unreported.
        if (std::shared_ptr<AppHandle> still_open = weak_app.lock())
            (void)still_open->start_program({"xdg-open", folder.string()});
    });
    if (!started) started = app->start_program({"xdg-open", folder.string()});
    if (!started) return call.responder.reject(started.error());
    call.responder.reply(nullptr);
}

void load_settings_command(CommandCall& call) {
    Result<std::shared_ptr<Backend>> backend = state_input(call);
    if (!backend) return call.responder.reject(backend.error());
    const Settings settings = *backend.value()->settings.lock();
    call.responder.reply(settings);
}

void save_settings_command(CommandCall& call) {
    Result<std::shared_ptr<Backend>> backend = state_input(call);
    if (!backend) return call.responder.reject(backend.error());
    Result<nlohmann::json> value = page_input<nlohmann::json>(call, "value");
    if (!value) return call.responder.reject(value.error());

    Status saved = success();
    {
        // Held across the save, so saves run one at a time and a load waits for a running save.
        auto settings = backend.value()->settings.lock();
        Settings sanitized = sanitize(value.value().get<Settings>());
        saved = platform::write_json_atomic(backend.value()->data_dir / "settings.json", sanitized);
        if (saved) *settings = std::move(sanitized);
    }
    if (!saved) return call.responder.reject(saved.error());
    call.responder.reply(nullptr);
}

void third_party_notices_command(CommandCall& call) {
    Result<std::filesystem::path> resources = call.app->resource_dir();
    if (!resources) return call.responder.reject(resources.error());
    const std::filesystem::path notices = resources.value() / "notices/index.html";
    Status started = call.app->start_program({"xdg-open", notices.string()});
    if (!started) return call.responder.reject(started.error());
    call.responder.reply(nullptr);
}

}  // namespace tavrel::desktop
