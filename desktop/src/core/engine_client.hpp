#pragma once
// The desktop side of the engine's command line: probe runs, and write runs with their status
// stream. What is done with a written copy (verification, publication) is the batch's.
#include "core/backend.hpp"
#include "core/progress.hpp"
#include "common/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

inline constexpr std::size_t kStatusTextLimit = 12000;

// One engine probe: the JSON value it printed, or its trimmed error output.
Result<nlohmann::json> probe_movie(const std::filesystem::path& engine, const std::filesystem::path& movie);

// Reads the engine's stderr (`fd`, closed at the end) line by line: progress lines
// go to `on_progress` clamped to 0..1, the rest is collected (up to about 12,000 bytes).
Result<std::string> engine_status_reader(int fd, const std::function<void(double)>& on_progress);

// The value of a "progress=" line, or none when the line is something else.
std::optional<double> parse_progress_line(std::string_view line);

// Runs the engine's write of `source` into `output` until it ends: its progress lines go to
// `progress`, a cancel ends it, and the child is reaped and its status reader joined before this
// returns, whatever happened. Fails with the engine's message or the reason it could not run.
Status run_engine_write(const Backend& backend, const std::filesystem::path& source,
                        const std::filesystem::path& output, const std::string& timecode,
                        const ProgressContext& progress);

}  // namespace tavrel::desktop
