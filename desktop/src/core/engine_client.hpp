#pragma once
// The desktop side of the engine's command line: probe runs, write runs with their
// status stream, verification of the written copy, and the guards before publishing.
#include "core/backend.hpp"
#include "core/progress.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

inline constexpr const char* kCancelledMessage = "Cancelled.";
inline constexpr const char* kSourceChangedMessage =
    "Source changed since import. Import it again. No output was published.";
inline constexpr std::size_t kStatusTextLimit = 12000;

// Size and times of a file as the core compares and shows them; times in the
// Windows unit (100 ns since 1601-01-01 UTC).
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t created = 0;  // birth time where the file system keeps one, else modified
};
std::uint64_t windows_file_time(std::int64_t seconds, std::int64_t nanoseconds);
// Follows links. Fails with the operating-system error text.
Result<FileStamp> read_file_stamp(const std::filesystem::path& path);

// One engine probe: the JSON value it printed, or its trimmed error output.
Result<nlohmann::json> probe_movie(const std::filesystem::path& engine, const std::filesystem::path& movie);

// Reads the engine's stderr (`fd`, closed at the end) line by line: progress lines
// go to `on_progress` clamped to 0..1, the rest is collected (up to about 12,000 bytes).
Result<std::string> engine_status_reader(int fd, const std::function<void(double)>& on_progress);

// The value of a "progress=" line, or none when the line is something else.
std::optional<double> parse_progress_line(std::string_view line);

Status check_source_unchanged(const ImportedMovie& movie);
Status check_cancelled(const Backend& backend);

std::vector<std::string> stream_signatures(const nlohmann::json& value);
std::size_t count_timecode_streams(const nlohmann::json& streams);

struct WriteJob {
    Backend& backend;
    const ImportedMovie& movie;
    std::filesystem::path temporary_output;
    std::string timecode;
    const ProgressContext& progress;
    const Settings& options;  // sanitised; only "copy" is read
    std::filesystem::path final_output;
};

// Writes, verifies and publishes one movie; returns the WriteResult object.
Result<WriteResult> write_movie(const WriteJob& job);

}  // namespace tavrel::desktop
