#include "core/batch.hpp"

#include "core/backend.hpp"
#include "core/engine_client.hpp"
#include "core/event_sink.hpp"
#include "core/orphaned_outputs.hpp"
#include "core/output_naming.hpp"
#include "core/publish.hpp"
#include "core/progress.hpp"
#include "core/settings.hpp"
#include "core/verify.hpp"
#include "common/os_error.hpp"
#include "common/output_mark.hpp"
#include "common/real_path.hpp"
#include "common/same_file.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "platform/ownership.hpp"
#include "platform/unique_id.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <span>
#include <sys/stat.h>

namespace tavrel::desktop {

namespace {

constexpr const char* kBatchRunningMessage = "A batch is already running.";
constexpr const char* kNotImportedMessage = "Import files before processing.";
constexpr const char* kInvalidRequestMessage = "Invalid file list or timecode settings.";

// However the batch ends, batch_running falls back to false, numbered as an ended batch in the
// same step, and the sink is told what the batch came to.
class RunningBatch {
public:
    RunningBatch(Backend& backend, EventSink* events, std::size_t movies) : backend_(backend), events_(events) {
        summary_.movies = movies;
    }
    ~RunningBatch() {
        summary_.cancelled = summary_.cancelled || (backend_.cancel_requested.load() && settled_ < summary_.movies);
        {
            auto ended = backend_.batches_ended.lock();
            summary_.number = ++*ended;
            backend_.batch_running.store(false);
        }
        if (events_) events_->batch_ended(summary_);
    }
    RunningBatch(const RunningBatch&) = delete;
    RunningBatch& operator=(const RunningBatch&) = delete;

    void count(const MovieOutcome& outcome) {
        ++settled_;
        if (outcome.written) {
            ++summary_.written;
        } else if (outcome.error == kCancelledMessage) {
            summary_.cancelled = true;
        } else {
            ++summary_.failed;
        }
    }

private:
    Backend& backend_;
    EventSink* events_;  // none in the benchmark
    BatchSummary summary_;
    std::size_t settled_ = 0;
};

Result<std::filesystem::path> canonical_folder(const std::filesystem::path& folder) {
    // The system would read the path only up to a NUL byte, which names another folder.
    if (folder.native().find('\0') != std::string::npos) return error(os_error_text(EINVAL));
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) return error(os_error_text(failed.value()));
    return real_path(folder);
}

bool resolves_to(const std::filesystem::path& path, const std::filesystem::path& target) {
    const Result<std::filesystem::path> resolved = real_path(path);
    return resolved && resolved.value() == target;
}

// "<source path>.tavrel-<role>-<unique id>": a name beside the source that only this program
// makes, and one that the clearing of outputs left behind never considers.
std::filesystem::path beside_source(const ImportedMovie& movie, const char* role) {
    return to_text_lossy(movie.source_path.native()) + ".tavrel-" + role + "-" + platform::unique_id();
}

// Puts the verified output at its final name: a new file in copy mode, the source's name with
// the source kept beside it in replace mode.
Result<WriteResult> publish_output(Backend& backend, const ImportedMovie& movie, const HeldOutputFile& output,
                                   const std::filesystem::path& final_output, const std::string& timecode,
                                   const Settings& options) {
    // The "output" and "backup" texts must be JSON text; a path that is not UTF-8 cannot be reported.
    if (!is_valid_utf8(final_output.native())) return error("Output path is not valid Unicode text.");
    WriteResult result{std::nullopt, final_output.string(), timecode};
    if (options.copy) {
        const Status published = publish_copy(output, final_output, backend.cancel_requested,
                                              [&movie] { return check_source_unchanged(movie); }, backend.publish_hooks);
        if (!published) return error(published.error());
        return result;
    }
    const ReplaceNames names{movie.source_path, beside_source(movie, "backup"), beside_source(movie, "parked")};
    const Status published = publish_replace(names, movie.imported_source(), output, backend.publish_hooks);
    if (!published) return error(published.error());
    result.backup = names.backup.string();
    return result;
}

// The engine's output from the end of its run until it is published or removed: held open
// under a shared lock, so that whoever clears away the hidden outputs that dead programs left
// sees a live owner, known from then on as that file (publication moves only that file), and
// removed at the end only while its name still names it (publication may leave another file
// there). Without a hold, nothing is removed here: the file's age keeps it from the clearing,
// which removes it once it is long abandoned.
class HeldOutput {
public:
    explicit HeldOutput(const std::filesystem::path& path) : path_(path) {
        struct stat info {};
        errno = 0;
        file_ = platform::open_regular_file(AT_FDCWD, path.c_str(), info);
        if (!file_.is_open()) {
            open_failed_ = errno != 0 ? errno : EINVAL;
            return;
        }
        platform::hold_file(file_.get());
        id_ = file_id_of(info);
    }
    ~HeldOutput() {
        if (file_.is_open()) remove_if_same_file(AT_FDCWD, path_.c_str(), id_.device, id_.inode);
    }
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

    // The held file, or the text of why it could not be held.
    Result<HeldOutputFile> file() const {
        if (!file_.is_open()) return error(os_error_text(open_failed_));
        return HeldOutputFile{path_, id_, file_.get()};
    }

    // A published movie is nobody's leftover: the writer's mark comes off first.
    void unmark() const {
        if (file_.is_open()) remove_output_mark(file_.get());
    }

private:
    std::filesystem::path path_;
    UniqueFd file_;
    FileId id_;
    int open_failed_ = 0;
};

// One movie once its output is planned: the engine writes it, the written copy is verified,
// and only then is it published.
Result<WriteResult> write_verify_publish(Backend& backend, const ImportedMovie& movie,
                                         const std::filesystem::path& temporary,
                                         const std::filesystem::path& final_output, const std::string& timecode,
                                         const ProgressContext& context, const Settings& options) {
    const Status written = run_engine_write(backend, movie.source_path, temporary, timecode, context);
    // Whatever the engine left, it goes at the end; a complete output is held till then.
    const HeldOutput output(temporary);
    if (!written) return error(written.error());
    if (Status cancelled = check_cancelled(backend); !cancelled) return error(cancelled.error());
    if (Status verified = verify_output(backend.engine_path, temporary, timecode, movie); !verified)
        return error(verified.error());
    if (Status unchanged = check_source_unchanged(movie); !unchanged) return error(unchanged.error());
    if (Status cancelled = check_cancelled(backend); !cancelled) return error(cancelled.error());
    const Result<HeldOutputFile> held = output.file();
    if (!held) return error(held.error());
    output.unmark();
    Result<WriteResult> published = publish_output(backend, movie, held.value(), final_output, timecode, options);
    if (published) emit_processing(context, 1.0);
    return published;
}

// Each output folder of a batch is cleared once of the hidden outputs left behind, never of a
// movie that was imported.
struct LeftoverClearing {
    std::vector<std::filesystem::path> imported;
    std::set<std::filesystem::path> cleared_folders;

    void clear_once(const std::filesystem::path& folder) {
        if (cleared_folders.insert(folder).second) remove_orphaned_outputs(folder, imported);
    }
};

std::vector<std::filesystem::path> imported_sources(Backend& backend) {
    std::vector<std::filesystem::path> sources;
    auto table = backend.movie_table.lock();
    for (const auto& [id, movie] : *table) sources.push_back(movie.source_path);
    return sources;
}

// Everything of one movie from the source check to publication; the result or its error.
Result<WriteResult> process_movie(Backend& backend, const ImportedMovie& movie, const std::string& timecode,
                                  const ProgressContext& context, const Settings& options,
                                  LeftoverClearing& leftovers) {
    if (Status unchanged = check_source_unchanged(movie); !unchanged) return error(unchanged.error());
    if (Status cancelled = check_cancelled(backend); !cancelled) return error(cancelled.error());
    const std::filesystem::path& source = movie.source_path;
    if (!source.has_parent_path() || source.parent_path() == source) return error("Invalid source path");

    Result<std::filesystem::path> folder =
        canonical_folder(output_folder(source.parent_path(), options, movie.relative_dir));
    if (!folder) return error(folder.error());
    leftovers.clear_once(folder.value());

    const bool copy = options.copy;
    std::filesystem::path final_output = source;
    if (copy) {
        Result<std::string> name = output_file_name(source, options, context.index);
        if (!name) return error(name.error());
        final_output = folder.value() / name.value();
        if (same_path(final_output, source) || resolves_to(final_output, source))
            return error(kOverwritesSourceMessage);
        // Said before the engine writes the whole movie; publication still refuses a later one.
        if (Status free = check_name_free(final_output); !free) return error(free.error());
    }
    const std::filesystem::path temporary = folder.value() / temporary_output_name(source);
    return write_verify_publish(backend, movie, temporary, final_output, timecode, context, options);
}

}  // namespace

std::uint64_t accept_batch_request(Backend& backend) { return backend.batch_requests.fetch_add(1) + 1; }

void request_cancel(Backend& backend) {
    backend.cancelled_requests.store(backend.batch_requests.load());
    backend.cancel_requested.store(true);
}

std::optional<std::uint64_t> running_batch(Backend& backend) {
    auto ended = backend.batches_ended.lock();
    if (!backend.batch_running.load()) return std::nullopt;
    return *ended + 1;
}

Result<BatchReply> batch_worker(std::shared_ptr<EventSink> events, std::shared_ptr<Backend> backend,
                                std::uint64_t request, std::vector<std::string> ids, nlohmann::json options,
                                TimecodeMap timecodes) {
    {
        std::lock_guard start(backend->batch_lock);
        if (backend->batch_running.exchange(true)) return error(kBatchRunningMessage);
        // An old cancel is dropped; one sent for this request, even before it started, stays.
        // Cleared first, then looked up: request_cancel sets the number before the flag.
        backend->cancel_requested.store(false);
        if (backend->cancelled_requests.load() >= request) backend->cancel_requested.store(true);
    }
    RunningBatch running{*backend, events.get(), ids.size()};

    std::vector<ImportedMovie> movies;
    {
        auto table = backend->movie_table.lock();
        for (const std::string& id : ids) {
            const auto found = table->find(id);
            if (found == table->end()) return error(kNotImportedMessage);
            movies.push_back(found->second);
        }
    }
    if (ids.empty() || std::set<std::string>(ids.begin(), ids.end()).size() != ids.size())
        return error(kInvalidRequestMessage);
    for (const std::string& id : ids) {
        if (timecodes.find(id) == timecodes.end()) return error(kInvalidRequestMessage);
    }
    const Settings sanitized = sanitize(options.get<Settings>());

    BatchReply reply;
    LeftoverClearing leftovers{imported_sources(*backend), {}};
    const std::span<const std::string> all_ids(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (backend->cancel_requested.load()) break;
        const ProgressContext context{ids[i], i, all_ids, events};
        emit_progress(context, ProcessingProgress::started());

        Result<WriteResult> done =
            process_movie(*backend, movies[i], timecodes[ids[i]], context, sanitized, leftovers);
        MovieOutcome outcome{ids[i], std::nullopt, {}};
        if (done) {
            backend->published_outputs.lock()->insert(std::filesystem::path(done.value().output));
            outcome.written = std::move(done).value();
        } else {
            outcome.error = done.error();
        }
        emit_progress(context, outcome);
        running.count(outcome);
        reply.results.push_back(std::move(outcome));
    }
    reply.cancelled = backend->cancel_requested.load();
    return reply;
}

}  // namespace tavrel::desktop
