#pragma once
// The checks between the engine's write and publication: the written copy read back by the
// engine against the request and the import, the source unchanged since import, no cancel.
#include "core/backend.hpp"
#include "core/records.hpp"
#include "common/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

inline constexpr const char* kCancelledMessage = "Cancelled.";
inline constexpr const char* kSourceChangedMessage =
    "Source changed since import. Import it again. No output was published.";

Status check_source_unchanged(const ImportedMovie& movie);
Status check_cancelled(const Backend& backend);

// The sorted "trackId:type:tag" texts of the value's streams, timecode streams left out.
std::vector<std::string> stream_signatures(const nlohmann::json& value);
std::size_t count_timecode_streams(const nlohmann::json& streams);

// Probes the engine's output and checks it carries `timecode` in exactly one timecode stream
// and the same other streams as the movie had at import.
Status verify_output(const std::filesystem::path& engine, const std::filesystem::path& output,
                     const std::string& timecode, const ImportedMovie& movie);

}  // namespace tavrel::desktop
