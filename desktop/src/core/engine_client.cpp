#include "core/engine_client.hpp"

#include "common/output_mark.hpp"

#include "core/decimal_number.hpp"
#include "core/verify.hpp"
#include "common/os_error.hpp"
#include "common/output_mark.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "platform/process.hpp"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

namespace {

// How long the wait for a writing engine may go without looking at the cancel flag.
constexpr auto kCancelCheckInterval = std::chrono::milliseconds(25);

struct ReaderOutcome {
    bool finished = false;  // false: the reader ended abnormally
    Result<std::string> result = error("");
};

}  // namespace

Result<nlohmann::json> probe_movie(const std::filesystem::path& engine, const std::filesystem::path& movie) {
    auto run = platform::run_captured({engine.string(), "probe", movie.string()});
    if (!run) return error(run.error());
    const platform::CapturedRun& done = run.value();
    if (done.exit_code != 0) return error(trim_unicode_whitespace(to_text_lossy(done.err)));
    try {
        return nlohmann::json::parse(done.out);
    } catch (const nlohmann::json::parse_error& fault) {
        // The reader quotes what it last read, which may be any bytes the engine printed.
        return error(to_text_lossy(fault.what()));
    }
}

std::optional<double> parse_progress_line(std::string_view line) {
    constexpr std::string_view prefix = "progress=";
    if (line.size() < prefix.size() || line.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::optional<double> value = parse_decimal_number(line.substr(prefix.size()));
    if (!value) return std::nullopt;
    double v = *value;
    // Both comparisons leave a NaN as it is.
    if (v < 0) v = 0;
    if (v > 1) v = 1;
    return v;
}

Result<std::string> engine_status_reader(int fd, const std::function<void(double)>& on_progress) {
    const UniqueFd owned(fd);
    std::string collected;
    std::string line;
    bool line_open = false;
    // A carriage return goes only together with the line feed after it.
    const auto take_line = [&](bool ended_by_line_feed) -> bool {
        if (ended_by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
        if (!is_valid_utf8(line)) return false;
        if (const auto progress = parse_progress_line(line)) {
            on_progress(*progress);
        } else if (collected.size() < kStatusTextLimit) {
            collected += line;
            collected += '\n';
        }
        line.clear();
        line_open = false;
        return true;
    };
    // "stream did not contain valid UTF-8" below is the wording earlier releases showed on the
    // page; it stays so that messages users know keep their meaning.
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(owned.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error(os_error_text(errno));
        }
        if (n == 0) break;
        for (ssize_t k = 0; k < n; ++k) {
            if (buffer[k] == '\n') {
                if (!take_line(true)) return error("stream did not contain valid UTF-8");
            } else {
                line += buffer[k];
                line_open = true;
            }
        }
    }
    if (line_open && !take_line(false)) return error("stream did not contain valid UTF-8");
    return collected;
}

// Runs the engine's write and follows it to its end: the child is reaped and the
// reader joined before this returns, whatever happened.
Status run_engine_write(const Backend& backend, const std::filesystem::path& source,
                        const std::filesystem::path& output, const std::string& timecode,
                        const ProgressContext& progress) {
    auto started = platform::ChildProcess::start_with_stderr_pipe(
        {backend.engine_path.string(), "write", source.string(), output.string(), timecode},
        {std::string(kMarkOutputVariable) + "=1"});
    if (!started) return error(started.error());
    platform::ChildProcess child = std::move(started).value();
    UniqueFd status(child.take_stderr());
    if (!status.is_open()) return error("Cannot read engine status");
    const int status_fd = status.get();

    ReaderOutcome outcome;
    std::thread reader;
    try {
        reader = std::thread([&outcome, status_fd, &progress] {
            try {
                outcome.result =
                    engine_status_reader(status_fd, [&progress](double value) { emit_processing(progress, value); });
                outcome.finished = true;
            } catch (...) {
                // Reported as an abnormal end below.
            }
        });
        status.release();  // the reader owns it now
    } catch (const std::system_error& fault) {
        child.kill();
        child.wait();
        return error(std::string("Cannot start the engine status reader: ") + fault.what());
    }

    int exit_code = -1;
    std::string wait_failure;
    for (;;) {
        if (backend.cancel_requested.load()) child.kill();
        Result<bool> exited = child.wait_exit(exit_code, kCancelCheckInterval);
        if (!exited) {
            wait_failure = exited.error();
            child.kill();
            child.wait();
            break;
        }
        if (exited.value()) break;
    }
    reader.join();

    if (!outcome.finished) return error("Engine status reader failed");
    if (!outcome.result) return error(outcome.result.error());
    if (backend.cancel_requested.load()) return error(kCancelledMessage);
    if (!wait_failure.empty()) return error(wait_failure);
    if (exit_code != 0) {
        std::string message = trim_unicode_whitespace(outcome.result.value());
        return error(message.empty() ? "Native timecode engine failed." : message);
    }
    return success();
}

}  // namespace tavrel::desktop
