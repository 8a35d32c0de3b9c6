// The set-up step, main-window fitting and close handling.
#include "core/backend.hpp"
#include "app/setup.hpp"
#include "platform/app_data.hpp"
#include "test_shell.hpp"

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;
using test::TestShell;

struct FitCase {
    // The work area in physical pixels; dividing by scale gives the logical size that the limits
    // apply to.
    std::uint32_t width, height;
    double scale;
    LogicalSize min_size, size;
};

TEST(FitMainWindow, CapsByTheLogicalWorkArea) {
    // Each side is the smaller of a fixed size and the logical work area: 1000 by 620 for the
    // minimum, 1280 by 940 for the initial size. 2560x1400 at scale 2 is 1280x700 logical, so the
    // height becomes 700 while the minimum stays 620. At 1024x600 even the minimum height drops to
    // 600.
    const FitCase cases[] = {
        {1920, 1040, 1.0, {1000, 620}, {1280, 940}},
        {1366, 728, 1.0, {1000, 620}, {1280, 728}},
        {2560, 1400, 2.0, {1000, 620}, {1280, 700}},
        {1024, 600, 1.0, {1000, 600}, {1024, 600}},
        {3840, 2080, 1.25, {1000, 620}, {1280, 940}},
        {1000, 601, 1.5, {1000.0 / 1.5, 601.0 / 1.5}, {1000.0 / 1.5, 601.0 / 1.5}},  // fractions stay
    };
    for (const FitCase& item : cases) {
        const WindowFit fit = fit_main_window(item.width, item.height, item.scale);
        SCOPED_TRACE(std::to_string(item.width) + "x" + std::to_string(item.height));
        EXPECT_DOUBLE_EQ(fit.min_size.width, item.min_size.width);
        EXPECT_DOUBLE_EQ(fit.min_size.height, item.min_size.height);
        EXPECT_DOUBLE_EQ(fit.size.width, item.size.width);
        EXPECT_DOUBLE_EQ(fit.size.height, item.size.height);
    }
}

struct DataDirCase {
    // Optional, so that a variable that is not set and one set to an empty text are separate
    // cases.
    std::optional<std::string> config_home, home;
    std::optional<std::string> folder;  // none: unavailable
};

TEST(AppDataDir, ConfigHomeElseHomeConfig) {
    // XDG_CONFIG_HOME counts if it is an absolute path; when unset, empty or relative it gives way
    // to .config under HOME. HOME has to be absolute too, so "home" alone leaves no folder.
    const DataDirCase cases[] = {
        {"/cfg", "/home/u", "/cfg/Tavrel"},
        {std::nullopt, "/home/u", "/home/u/.config/Tavrel"},
        {"", "/home/u", "/home/u/.config/Tavrel"},
        {"relative/cfg", "/home/u", "/home/u/.config/Tavrel"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", "", std::nullopt},
        {std::nullopt, "home", std::nullopt},
    };
    for (const DataDirCase& item : cases) {
        // The lookup is passed in, so the rows do not depend on the environment the tests run in.
        const auto folder = platform::app_data_dir([&](const char* name) {
            return std::string(name) == "XDG_CONFIG_HOME" ? item.config_home
                   : std::string(name) == "HOME"          ? item.home
                                                          : std::nullopt;
        });
        if (item.folder) {
            ASSERT_TRUE(folder) << folder.error();
            EXPECT_EQ(folder.value(), *item.folder);
        } else {
            ASSERT_FALSE(folder);
            EXPECT_EQ(folder.error(), "Application data directory is unavailable");
        }
    }
}

class SetupStep : public testing::Test {
protected:
    // The shell already exists here, because members with initialisers are built before the
    // constructor's body runs.
    SetupStep() {
        shell->resources = std::filesystem::path("/opt/tavrel");
        shell->main_window = std::make_unique<test::TestWindow>(*shell);
        // 1280x700 in logical units, low enough that the height of the window is capped by the
        // screen.
        shell->main_window->monitor = MonitorInfo{2560, 1400, 2.0};
    }

    // Can be called repeatedly in one test, after changing what the shell or its window reports.
    Status run() {
        return setup_backend(*shell, [&](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "XDG_CONFIG_HOME") return config.path().string();
            return std::nullopt;
        });
    }

    // Declared before the shell so that the temporary folder is removed after the fixture has let
    // go of the shell.
    test::TempDir config;
    std::shared_ptr<TestShell> shell = TestShell::create();
};

TEST_F(SetupStep, FitsTheWindowAndRegistersTheBackend) {
    ASSERT_TRUE(run());
    const test::TestWindow& window = *shell->main_window;
    // Both sizes are empty until set-up assigns them, so they are checked before they are read.
    ASSERT_TRUE(window.min_size && window.size);
    EXPECT_DOUBLE_EQ(window.min_size->height, 620);
    EXPECT_DOUBLE_EQ(window.size->height, 700);
    EXPECT_EQ(window.centred, 1);

    const auto backend = shell->state().backend();
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->engine_path, "/opt/tavrel/bin/tavrel-engine");
    EXPECT_EQ(backend->data_dir, config.path() / "Tavrel");
    EXPECT_FALSE(backend->batch_running.load());
    EXPECT_FALSE(backend->cancel_requested.load());
    // Nothing is written at start-up.
    EXPECT_TRUE(test::folder_names(config.path()).empty());
}

TEST_F(SetupStep, NoWindowOrNoMonitorIsNoFailure) {
    // Without a monitor there is nothing to fit to: sizing and centring are skipped and set-up
    // still succeeds.
    shell->main_window->monitor.reset();
    ASSERT_TRUE(run());
    EXPECT_FALSE(shell->main_window->size);
    EXPECT_EQ(shell->main_window->centred, 0);

    auto windowless = TestShell::create();
    windowless->resources = std::filesystem::path("/opt/tavrel");
    EXPECT_TRUE(setup_backend(*windowless, [&](const char*) { return std::optional<std::string>("/cfg"); }));
}

// The order is minimum size, size, centring and then registering the backend. A refused size
// therefore leaves the minimum set, but no centring and no backend.
TEST_F(SetupStep, WindowFailuresStopTheLaterSteps) {
    shell->main_window->size_failure = "size refused";
    const Status failed = run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "size refused");
    EXPECT_TRUE(shell->main_window->min_size);
    EXPECT_EQ(shell->main_window->centred, 0);
    EXPECT_FALSE(shell->state().backend());

    shell->main_window->size_failure.reset();
    // A monitor query that fails is an error, unlike one that finds no monitor. Each failure is
    // reset before the next is set, so the message can come from one source.
    shell->main_window->monitor_failure = "no monitor list";
    EXPECT_EQ(run().error(), "no monitor list");
    shell->main_window->monitor_failure.reset();
    shell->main_window->center_failure = "cannot centre";
    EXPECT_EQ(run().error(), "cannot centre");
    EXPECT_FALSE(shell->state().backend());
}

TEST_F(SetupStep, FailsWithoutResourcesOrDataFolder) {
    shell->resources.reset();
    EXPECT_EQ(run().error(), "unable to determine the resource folder");
    // Restored so that the missing data folder is the single reason left for failure.
    shell->resources = std::filesystem::path("/opt/tavrel");
    const Status failed = setup_backend(*shell, [](const char*) { return std::optional<std::string>(); });
    EXPECT_EQ(failed.error(), "Application data directory is unavailable");
    EXPECT_FALSE(shell->state().backend());
}

class CloseHandling : public testing::Test {
protected:
    CloseHandling() {
        shell->resources = std::filesystem::path("/opt/tavrel");
        shell->main_window = std::make_unique<test::TestWindow>(*shell);
    }
    // Called by the tests themselves, since GoogleTest runs SetUp and not this name. That lets a
    // test request a close before a backend exists.
    void set_up() {
        ASSERT_TRUE(setup_backend(*shell, [&](const char*) { return std::optional<std::string>(config.path()); }));
    }
    void request_close() { handle_window_event(*shell->main_window, {WindowEventKind::close_requested}); }

    test::TempDir config;
    std::shared_ptr<TestShell> shell = TestShell::create();
};

TEST_F(CloseHandling, RefusedOncePerRequestWhileABatchRuns) {
    set_up();
    auto backend = shell->state().backend();
    backend->batch_running = true;
    request_close();
    // A second request must be refused and reported again, while the unrelated event after it must
    // change neither count.
    request_close();
    handle_window_event(*shell->main_window, {WindowEventKind::other});
    EXPECT_EQ(shell->main_window->kept_open, 2);
    const auto events = shell->events();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        EXPECT_EQ(event.name, "close-blocked");
        EXPECT_EQ(event.payload, nullptr);
    }
    EXPECT_FALSE(backend->cancel_requested.load());  // closing neither cancels nor waits

    backend->batch_running = false;
    request_close();
    // Both counts stay at 2 once the batch has ended, which means that this last request was let
    // through.
    EXPECT_EQ(shell->main_window->kept_open, 2);
    EXPECT_EQ(shell->events().size(), 2u);
}

TEST_F(CloseHandling, ClosesWithoutBatchEvenDuringAnImportOrBeforeSetUp) {
    request_close();  // no Backend yet
    set_up();
    auto backend = shell->state().backend();
    // An import holds batch_lock without setting batch_running. Closing must go by the flag, so a
    // held lock neither blocks the request nor keeps the window open.
    const std::lock_guard import_running(backend->batch_lock);
    request_close();
    EXPECT_EQ(shell->main_window->kept_open, 0);
    EXPECT_TRUE(shell->events().empty());
}

// Keeping the window open must not depend on the page being told: a running batch stays protected
// even if "close-blocked" cannot be sent.
TEST_F(CloseHandling, FailedEventStillKeepsTheWindowOpen) {
    set_up();
    shell->state().backend()->batch_running = true;
    shell->emit_fails = true;
    request_close();
    EXPECT_EQ(shell->main_window->kept_open, 1);
}

}  // namespace
}  // namespace tavrel::desktop
