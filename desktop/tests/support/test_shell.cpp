/*
 * Stands in for the application around the core: commands enter through invoke_async, and what the
 * core sends back is recorded for the test to read. One mutex guards the recorded lists and the
 * dialog script, and one condition variable wakes the waiting calls when events, batches or
 * dialogs change. A dialog call blocks its caller while dialogs are held, so a test holds them
 * first, waits for the request and then releases them.
 */
#include "test_shell.hpp"

#include "app/dispatch.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tavrel::desktop::test {

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::optional<MonitorInfo>> TestWindow::current_monitor() {
    if (monitor_failure) return error(*monitor_failure);
    return monitor;
}

Status TestWindow::set_min_size(LogicalSize value) {
    // A scripted failure returns before the record changes, so min_size stays as it was; set_size
    // and center work alike.
    if (min_size_failure) return error(*min_size_failure);
    min_size = value;
    return success();
}

Status TestWindow::set_size(LogicalSize value) {
    if (size_failure) return error(*size_failure);
    size = value;
    return success();
}

Status TestWindow::center() {
    if (center_failure) return error(*center_failure);
    ++centred;
    return success();
}

void TestWindow::keep_open() { ++kept_open; }

class TestDialogs : public DialogFacility {
public:
    explicit TestDialogs(TestShell& shell) : shell_(shell) {}

    std::optional<std::vector<DialogItem>> open_files(const std::optional<std::string>& title,
                                                      const std::vector<DialogFilter>& filters) override {
        std::vector<DialogItem> items;
        if (!next({"files", title, filters}, items)) return std::nullopt;
        return items;
    }

    std::optional<DialogItem> choose_folder(const std::optional<std::string>& title) override {
        std::vector<DialogItem> items;
        // An empty choice counts as dismissed here, whereas open_files passes an empty list on.
        if (!next({"folder", title, {}}, items) || items.empty()) return std::nullopt;
        return items.front();
    }

    Result<std::filesystem::path> item_path(const DialogItem& item) override {
        if (item.path) return *item.path;
        return error("URL is not a valid path: " + item.uri);
    }

private:
    // False when the dialog was dismissed.
    bool next(DialogRequest request, std::vector<DialogItem>& items) {
        std::unique_lock lock(shell_.mutex_);
        // Recorded and announced before the wait, so a test can see the request while the dialog
        // is still held.
        shell_.dialog_requests_.push_back(request);
        shell_.changed_.notify_all();
        shell_.changed_.wait(lock, [&] { return !shell_.dialogs_held_; });
        // Copied after the hold ends, so an answer set meanwhile counts, and called without the
        // lock, so it may use the shell's own methods; the mutex is not recursive.
        const TestShell::DialogAnswer answer = shell_.dialog_answer_;
        lock.unlock();
        if (!answer) return false;
        std::optional<std::vector<DialogItem>> chosen = answer(request);
        if (chosen) items = *chosen;
        return chosen.has_value();
    }

    TestShell& shell_;
};

std::shared_ptr<TestShell> TestShell::create() {
    // The constructor is private, which rules out make_shared. The shell owns the TestDialogs made
    // next, so the reference it keeps to the shell stays valid.
    std::shared_ptr<TestShell> shell(new TestShell());
    shell->dialogs_ = std::make_unique<TestDialogs>(*shell);
    return shell;
}

bool TestShell::emit(std::string_view event, const std::string& payload_json) {
    // Parsed before the lock: text that is not JSON throws with nothing recorded.
    Event sent{std::string(event), payload_json, nlohmann::json::parse(payload_json)};
    {
        std::lock_guard lock(mutex_);
        if (emit_fails) return false;
        events_.push_back(sent);
        changed_.notify_all();
    }
    // Runs outside the lock, so the hook can call events() without deadlock.
    if (emit_hook) emit_hook(sent);
    return true;
}

void TestShell::batch_ended(const BatchSummary& batch) {
    std::lock_guard lock(mutex_);
    ended_batches_.push_back(batch);
    changed_.notify_all();
}

Result<std::filesystem::path> TestShell::resource_dir() {
    if (!resources) return error("unable to determine the resource folder");
    return *resources;
}

DialogFacility& TestShell::dialogs() { return *dialogs_; }

Window* TestShell::window(std::string_view label) { return label == "main" ? main_window.get() : nullptr; }

Status TestShell::start_program(const std::vector<std::string>& argv, ProgramExit on_exit) {
    std::lock_guard lock(mutex_);
    // Recorded even when the start is scripted to fail; on_exit is stored, not run here.
    started_.push_back({argv, std::move(on_exit)});
    if (start_failure) return error(*start_failure);
    return success();
}

std::future<Answer> TestShell::invoke_async(const std::string& name, nlohmann::json args) {
    // Shared because both callbacks need the one promise and may run after this function has
    // returned. It takes a single answer; a second set_value throws.
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    Responder responder(
        [promise](std::string json_text) { promise->set_value({true, nlohmann::json::parse(json_text), {}}); },
        [promise](std::string message) { promise->set_value({false, nullptr, std::move(message)}); });
    if (!handle_invoke(name, std::move(args), responder, shared_from_this())) {
        responder.reject(command_not_found_text(name));
    }
    return answer;
}

Answer TestShell::invoke(const std::string& name, nlohmann::json args) {
    std::future<Answer> answer = invoke_async(name, std::move(args));
    // A future from a promise does not block when destroyed, so giving up here returns at once.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer to " << name;
        return {false, nullptr, "no answer"};
    }
    return answer.get();
}

void TestShell::answer_dialogs(DialogAnswer answer) {
    std::lock_guard lock(mutex_);
    dialog_answer_ = std::move(answer);
}

void TestShell::hold_dialogs() {
    std::lock_guard lock(mutex_);
    dialogs_held_ = true;
}

void TestShell::release_dialogs() {
    std::lock_guard lock(mutex_);
    dialogs_held_ = false;
    changed_.notify_all();
}

void TestShell::wait_for_dialog_requests(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Waits without a time limit, unlike wait_for_ended_batches; the count is the total since
    // creation, not new arrivals.
    changed_.wait(lock, [&] { return dialog_requests_.size() >= count; });
}

std::vector<DialogRequest> TestShell::dialog_requests() {
    // The copy is taken under the lock, so the caller can go through it while other threads add
    // requests.
    std::lock_guard lock(mutex_);
    return dialog_requests_;
}

std::vector<Event> TestShell::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<BatchSummary> TestShell::ended_batches() {
    std::lock_guard lock(mutex_);
    return ended_batches_;
}

bool TestShell::wait_for_ended_batches(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_batches_.size() >= count; });
}

std::vector<StartedProgram> TestShell::started_programs() {
    std::lock_guard lock(mutex_);
    return started_;
}

}  // namespace tavrel::desktop::test
