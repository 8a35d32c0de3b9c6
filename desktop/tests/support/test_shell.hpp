#pragma once
// An in-process application shell for the desktop core's tests: records events and started
// programs, answers dialogs from a script, and delivers command calls as the page's bridge does.
#include "app/app_handle.hpp"
#include "core/batch.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_files.hpp"

namespace tavrel::desktop::test {

using tavrel::test::engine_path;
using tavrel::test::TempDir;

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);
// File names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// How the page sees a call end: resolved with a JSON value, or rejected with a text.
struct Answer {
    bool resolved = false;
    nlohmann::json value;
    std::string error;
};

struct Event {
    std::string name;
    std::string payload_text;
    nlohmann::json payload;
};

struct DialogRequest {
    std::string kind;  // "files" or "folder"
    std::optional<std::string> title;
    std::vector<DialogFilter> filters;
};

struct StartedProgram {
    std::vector<std::string> argv;
    ProgramExit on_exit;
};

class TestWindow : public Window {
public:
    explicit TestWindow(AppHandle& app) : app_(app) {}
    Result<std::optional<MonitorInfo>> current_monitor() override;
    Status set_min_size(LogicalSize size) override;
    Status set_size(LogicalSize size) override;
    Status center() override;
    void keep_open() override;
    AppHandle& app() override { return app_; }

    // Script.
    std::optional<MonitorInfo> monitor;
    std::optional<std::string> monitor_failure, min_size_failure, size_failure, center_failure;
    // Record.
    std::optional<LogicalSize> min_size, size;
    int centred = 0;
    int kept_open = 0;

private:
    AppHandle& app_;
};

class TestShell : public AppHandle, public std::enable_shared_from_this<TestShell> {
public:
    static std::shared_ptr<TestShell> create();

    // AppHandle.
    bool emit(std::string_view event, const std::string& payload_json) override;
    void batch_ended(const BatchSummary& batch) override;
    Result<std::filesystem::path> resource_dir() override;
    DialogFacility& dialogs() override;
    StateRegistry& state() override { return state_; }
    Window* window(std::string_view label) override;
    Status start_program(const std::vector<std::string>& argv, ProgramExit on_exit) override;

    // Calls a command as the page's bridge does; a name the core does not take is rejected with
    // the shell's "Command ... not found".
    std::future<Answer> invoke_async(const std::string& name, nlohmann::json args);
    // Waits for the answer; fails the test after a generous limit instead of hanging.
    Answer invoke(const std::string& name, nlohmann::json args);

    // Dialogs answer with dialog_answer (unset: dismissed). A held dialog stays open until
    // release_dialogs().
    using DialogAnswer = std::function<std::optional<std::vector<DialogItem>>(const DialogRequest&)>;
    void answer_dialogs(DialogAnswer answer);
    void hold_dialogs();
    void release_dialogs();
    // Blocks until this many dialog requests have arrived.
    void wait_for_dialog_requests(std::size_t count);
    std::vector<DialogRequest> dialog_requests();

    std::vector<Event> events();
    // What each batch that ended came to, in the order they ended.
    std::vector<BatchSummary> ended_batches();
    // Blocks until this many batches have ended; false after a generous limit.
    bool wait_for_ended_batches(std::size_t count);
    std::vector<StartedProgram> started_programs();

    // Script.
    std::optional<std::filesystem::path> resources;  // none: the lookup fails
    std::optional<std::string> start_failure;         // every start fails with this text
    bool emit_fails = false;
    // Runs on the sending thread after an event was recorded; set it before any command runs.
    std::function<void(const Event&)> emit_hook;
    std::unique_ptr<TestWindow> main_window;

private:
    TestShell() = default;
    friend class TestDialogs;

    std::mutex mutex_;
    std::condition_variable changed_;
    StateRegistry state_;
    std::vector<Event> events_;
    std::vector<BatchSummary> ended_batches_;
    std::vector<StartedProgram> started_;
    DialogAnswer dialog_answer_;
    std::vector<DialogRequest> dialog_requests_;
    bool dialogs_held_ = false;
    std::unique_ptr<DialogFacility> dialogs_;
};

}  // namespace tavrel::desktop::test
