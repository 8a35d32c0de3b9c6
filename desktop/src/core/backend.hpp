#pragma once
// The desktop core's one shared state object. Lock order: batch_lock before movie_table,
// and no other lock is ever taken while another is held.
#include "core/guarded.hpp"
#include "core/publish.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "common/real_path.hpp"
#include "common/same_file.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tavrel::desktop {

// One entry of the movie table, kept under the movie's id.
struct ImportedMovie {
    MovieRecord record;                      // as the import answered it
    std::filesystem::path source_path;       // canonical path of the file
    std::filesystem::path relative_dir;      // folder below the import root; empty when none
    std::uint64_t source_size = 0;           // bytes, at import
    std::uint64_t source_modified = 0;       // last-write time at import, 100 ns units since 1601
    FileId source_file;                      // the file itself: a version saved at its name is another

    ImportedSource imported_source() const { return {source_file, source_size, source_modified}; }
};

using MovieTable = std::unordered_map<std::string, ImportedMovie>;
// Paths compare component by component: repeated and trailing separators do not count, letter case does.
using PublishedOutputs = std::unordered_set<std::filesystem::path, SamePathHash, SamePathEqual>;

class Backend {
public:
    Backend(std::filesystem::path engine, std::filesystem::path data, Settings current_settings)
        : engine_path(std::move(engine)), data_dir(std::move(data)), settings(std::move(current_settings)) {}
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    const std::filesystem::path engine_path;   // never changed
    const std::filesystem::path data_dir;      // never changed
    Guarded<Settings> settings;                // always sanitised
    Guarded<MovieTable> movie_table;           // imports add, nothing removes
    Guarded<PublishedOutputs> published_outputs;  // the only paths reveal opens
    std::mutex batch_lock;                     // guards no data: serialises imports against a batch start
    std::atomic<bool> batch_running{false};
    // Batches that have ended, counted as batch_running falls, under this value's lock.
    Guarded<std::uint64_t> batches_ended;
    std::atomic<bool> cancel_requested{false};
    // Batch requests accepted so far, and the last of them a cancel was sent for: a cancel that
    // arrives before its batch has started is kept for it, and never reaches a later one.
    std::atomic<std::uint64_t> batch_requests{0};
    std::atomic<std::uint64_t> cancelled_requests{0};
    PublishHooks publish_hooks;                // test seams, set before a batch starts; empty in the program
};

}  // namespace tavrel::desktop
