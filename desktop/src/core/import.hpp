#pragma once
// Movie import: the body of the command import_movies.
#include "common/result.hpp"
#include "core/records.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

class Backend;

inline constexpr const char* kBatchRunningImportMessage = "Wait for the current batch to finish.";
inline constexpr const char* kUnsupportedFormatMessage = "Supported formats: MOV, MP4, M4V.";
inline constexpr const char* kChangedDuringImportMessage = "Source changed during import. Import it again.";

// At most this many movies are probed at once, whatever the cores: a folder on a network share
// must not be flooded with reads.
inline constexpr std::size_t kMaxParallelProbes = 8;
// How many movies an import probes at once: the usable cores, at most kMaxParallelProbes.
std::size_t import_probe_limit();

// Runs on the blocking pool; returns the ImportResult object or an error text. Movies are
// probed several at once; the answer, the movie table and the ids follow the walk order.
Result<ImportResult> import_worker(std::shared_ptr<Backend> backend, std::vector<std::string> paths, bool recursive);

// The name ends in an extension of the movies the program takes (MOV, MP4, M4V, any letter case).
bool has_movie_extension(const std::string& name);

// Folder order: names compared as byte strings.
bool compare_by_file_name(const std::string& a, const std::string& b);

// The file's folder below the root (both canonical), or none when the root does not lead it.
std::optional<std::filesystem::path> relative_dir_of(const std::filesystem::path& file,
                                                     const std::filesystem::path& root);

// "createdUnix" as file-time text when it is a usable integer, else none.
std::optional<std::string> media_created_text(const nlohmann::json& created_unix);

// The "created" text: the media text when there is one, else the file's creation time.
std::string created_or_file_time(const std::optional<std::string>& media_text, std::uint64_t file_created);

}  // namespace tavrel::desktop
