#include "core/engine_client.hpp"

#include "core/output_naming.hpp"
#include "core/publish.hpp"
#include "common/utf8.hpp"
#include "platform/ownership.hpp"
#include "platform/unique_id.hpp"
#include "platform/process.hpp"
#include "common/os_error.hpp"
#include "common/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavrel::desktop {

namespace {

constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
// How long the wait for a writing engine may go without looking at the cancel flag.
constexpr auto kCancelCheckInterval = std::chrono::milliseconds(25);

// Rust-style float grammar: sign, digits with an optional fraction, an optional
// exponent, or the words inf, infinity and nan in any letter case. No white space.
bool is_decimal_float(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::string word;
    for (std::size_t k = i; k < text.size(); ++k)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
    if (word == "inf" || word == "infinity" || word == "nan") return true;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

double parse_decimal_float(std::string_view text) {
    // strtod would also take hexadecimal forms; the grammar above has already ruled them out.
    // The "C" locale keeps "." the decimal point whatever locale the toolkit has set.
    static const locale_t c_numeric = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);
    return ::strtod_l(copy.c_str(), nullptr, c_numeric);
}

std::string signature_of(const nlohmann::json& element) {
    if (!element.is_object()) return "null::";
    const auto text_of = [&](const char* key) -> std::string {
        const auto found = element.find(key);
        return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const auto track = element.find("trackId");
    const std::string track_text = track == element.end() ? "null" : track->dump();
    return track_text + ":" + text_of("type") + ":" + text_of("tag");
}

bool is_timecode_stream(const nlohmann::json& element) {
    if (!element.is_object()) return false;
    const auto tag = element.find("tag");
    return tag != element.end() && tag->is_string() && tag->get<std::string>() == "tmcd";
}

struct ReaderOutcome {
    bool finished = false;  // false: the reader ended abnormally
    Result<std::string> result = error("");
};

}  // namespace

std::uint64_t windows_file_time(std::int64_t seconds, std::int64_t nanoseconds) {
    return static_cast<std::uint64_t>(seconds * 10000000 + nanoseconds / 100 + kUnixEpochAsFileTime);
}

Result<FileStamp> read_file_stamp(const std::filesystem::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return error(os_error_text(errno));
    FileStamp stamp;
    stamp.size = info.stx_size;
    stamp.modified = windows_file_time(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    stamp.created = (info.stx_mask & STATX_BTIME) != 0 ? windows_file_time(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                                                        : stamp.modified;
    return stamp;
}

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
    const std::string_view value = line.substr(prefix.size());
    if (!is_decimal_float(value)) return std::nullopt;
    double v = parse_decimal_float(value);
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

Status check_source_unchanged(const ImportedMovie& movie) {
    const Result<FileStamp> stamp = read_file_stamp(movie.source_path);
    if (!stamp) return error(stamp.error());
    if (stamp.value().size != movie.source_size || stamp.value().modified != movie.source_modified)
        return error(kSourceChangedMessage);
    return success();
}

Status check_cancelled(const Backend& backend) {
    if (backend.cancel_requested.load()) return error(kCancelledMessage);
    return success();
}

std::vector<std::string> stream_signatures(const nlohmann::json& value) {
    std::vector<std::string> signatures;
    if (!value.is_object()) return signatures;
    const auto streams = value.find("streams");
    if (streams == value.end() || !streams->is_array()) return signatures;
    for (const nlohmann::json& element : *streams) {
        if (!is_timecode_stream(element)) signatures.push_back(signature_of(element));
    }
    std::sort(signatures.begin(), signatures.end());
    return signatures;
}

std::size_t count_timecode_streams(const nlohmann::json& streams) {
    if (!streams.is_array()) return 0;
    return static_cast<std::size_t>(std::count_if(streams.begin(), streams.end(), is_timecode_stream));
}

namespace {

// Runs the engine's write and follows it to its end: the child is reaped and the
// reader joined before this returns, whatever happened.
Status run_engine_write(const WriteJob& job) {
    Backend& backend = job.backend;
    auto started = platform::ChildProcess::start_with_stderr_pipe(
        {backend.engine_path.string(), "write", job.movie.source_path.string(), job.temporary_output.string(),
         job.timecode});
    if (!started) return error(started.error());
    platform::ChildProcess child = std::move(started).value();
    UniqueFd status(child.take_stderr());
    if (!status.is_open()) return error("Cannot read engine status");
    const int status_fd = status.get();

    ReaderOutcome outcome;
    std::thread reader;
    try {
        reader = std::thread([&outcome, status_fd, &job] {
            try {
                outcome.result = engine_status_reader(
                    status_fd, [&job](double progress) { emit_processing(job.progress, progress); });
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

Status verify_output(const WriteJob& job) {
    Result<nlohmann::json> probed = probe_movie(job.backend.engine_path, job.temporary_output);
    if (!probed) return error(probed.error());
    const nlohmann::json& value = probed.value();
    if (!value.is_object() || !value.contains("streams") || !value["streams"].is_array())
        return error("Missing verified streams");
    const auto timecode = value.find("timecode");
    const std::string written =
        timecode != value.end() && timecode->is_string() ? timecode->get<std::string>() : std::string();
    if (written != job.timecode || count_timecode_streams(value["streams"]) != 1)
        return error("Output timecode verification failed. Source has been preserved.");
    if (stream_signatures(value) != stream_signatures(job.movie.record.probe))
        return error("Output stream verification failed. Source has been preserved.");
    return success();
}

}  // namespace

Result<WriteResult> write_movie(const WriteJob& job) {
    if (Status written = run_engine_write(job); !written) return error(written.error());
    // Held from here until it is published or removed: whoever clears away the hidden outputs
    // that dead programs left in this folder sees that this one has a live owner.
    const UniqueFd owned_output = platform::hold_file(job.temporary_output);
    if (Status cancelled = check_cancelled(job.backend); !cancelled) return error(cancelled.error());
    if (Status verified = verify_output(job); !verified) return error(verified.error());
    if (Status unchanged = check_source_unchanged(job.movie); !unchanged) return error(unchanged.error());
    if (Status cancelled = check_cancelled(job.backend); !cancelled) return error(cancelled.error());

    // The "output" and "backup" texts must be JSON text; a path that is not UTF-8 cannot be reported.
    if (!is_valid_utf8(job.final_output.native())) return error("Output path is not valid Unicode text.");
    WriteResult result{std::nullopt, job.final_output.string(), job.timecode};
    if (job.options.copy) {
        const Status published =
            publish_copy(job.temporary_output, job.final_output, job.backend.cancel_requested,
                         [&job] { return check_source_unchanged(job.movie); }, job.backend.publish_hooks);
        if (!published) return error(published.error());
    } else {
        const std::filesystem::path backup =
            to_text_lossy(job.movie.source_path.native()) + ".tavrel-backup-" + platform::unique_id();
        const Status published =
            publish_replace(job.movie.source_path, job.temporary_output, backup, job.backend.publish_hooks);
        if (!published) return error(published.error());
        result.backup = backup.string();
    }
    emit_processing(job.progress, 1.0);
    return result;
}

}  // namespace tavrel::desktop
