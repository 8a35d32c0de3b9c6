/*
 * Turns received paths into movie records in three passes over one Request. A walk on the calling
 * thread appends steps, each an error or a movie to probe; the kept movies are then probed in
 * parallel; last, the outcomes are settled in step order, so the finishing order of the probes
 * does not show in the answer. Each probe writes its own job alone, which is why the steps need no
 * lock. The backend's batch lock is held throughout.
 */
#include "core/import.hpp"

#include "core/backend.hpp"
#include "core/calendar.hpp"
#include "core/engine_client.hpp"
#include "common/os_error.hpp"
#include "common/real_path.hpp"
#include "common/utf8.hpp"
#include "platform/cores.hpp"
#include "platform/file_stamp.hpp"
#include "platform/folder_listing.hpp"
#include "platform/unique_id.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace tavrel::desktop {

namespace {

// The last component of a path as received; empty when there is none ("/", "..").
std::string last_component(std::string_view path) {
    // Trailing slashes and "/." are peeled off in turn until neither is left: "/a/b/./" shrinks to
    // "/a/b/.", "/a/b/" and then "/a/b". A lone "/" stays and yields an empty name.
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return {};
    return std::string(name);
}

bool has_macos_folder_component(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        // After the last component the end is the path's length, so start becomes size + 1 and the
        // loop stops.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "__MACOSX") == 0 && end - start == 8) return true;
        start = end + 1;
    }
    return false;
}

// Looks at the whole path as well as the name, so a file received directly from inside a __MACOSX
// folder is skipped too.
bool is_skipped_name(const std::string& name, const std::string& path) {
    return name.rfind("._", 0) == 0 || name == ".DS_Store" || has_macos_folder_component(path);
}

// A movie that the walk kept: probed later, beside others, its outcome settled in walk order.
struct ProbeJob {
    std::string canonical;
    std::optional<std::string> root;
    Result<ImportedMovie> probed = error("");  // the record still without its id
};

// What one walked path adds to the answer, in walk order: an error at once, or a movie to probe.
struct WalkStep {
    std::string name;
    // Exactly one of message and movie is set; settle_outcomes dereferences movie without a check
    // when there is no message.
    std::optional<std::string> message;  // an ImportError's text
    std::optional<ProbeJob> movie;
};

// State of one import. The walk fills it on one thread; during the probes the steps must neither
// grow nor move, because the jobs are reached by pointer.
struct Request {
    Request(Backend& b, bool r) : backend(b), recursive(r) {}
    Backend& backend;
    bool recursive;
    std::vector<WalkStep> steps;
    // Canonical paths met so far, shared by all received paths: a movie chosen both by itself and
    // through its folder is kept once.
    std::set<std::string> seen_paths;

    void fail(const std::string& name, std::string message) { steps.push_back({name, std::move(message), std::nullopt}); }
};

void import_path(Request& request, const std::string& path, const std::optional<std::string>& root);

void import_folder(Request& request, const std::string& path, const std::string& name,
                   const std::optional<std::string>& root) {
    Result<std::vector<platform::FolderEntry>> listed = platform::list_folder(path);
    if (!listed) {
        request.fail(name, listed.error());
        return;
    }
    std::vector<platform::FolderEntry>& entries = listed.value();
    // The walk order, and with it the order of the answer, must not depend on how the listing was
    // ordered.
    std::sort(entries.begin(), entries.end(), [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
        return compare_by_file_name(a.name, b.name);
    });
    // The outermost folder stays the root for what lies below it: from "/in", the file
    // "/in/a/b.mov" has the root "/in", not "/in/a".
    const std::string entry_root = root ? *root : path;
    for (const platform::FolderEntry& entry : entries) {
        // Following links could lead the walk back into a folder above and never end.
        if (entry.kind == platform::EntryKind::link) continue;
        if (entry.kind == platform::EntryKind::folder && !request.recursive) continue;
        import_path(request, (std::filesystem::path(path) / entry.name).native(), entry_root);
    }
}

void import_file(Request& request, const std::string& path, const std::string& name,
                 const std::optional<std::string>& root, bool regular) {
    if (!has_movie_extension(name)) {
        request.fail(name, kUnsupportedFormatMessage);
        return;
    }
    // A pipe or device would keep the engine's read waiting forever.
    if (!regular) {
        request.fail(name, "Not a regular file.");
        return;
    }
    const Result<std::filesystem::path> resolved = real_path(path);
    if (!resolved) {
        request.fail(name, resolved.error());
        return;
    }
    const std::string canonical = resolved.value().native();
    // A repeat is dropped without an error. The path is recorded before the text check below, so a
    // path that is not UTF-8 is reported once as well.
    if (!request.seen_paths.insert(canonical).second) return;
    // "path" is JSON text, so a path that is not UTF-8 cannot be reported as a movie.
    if (!is_valid_utf8(canonical)) {
        request.fail(name, "File path is not valid Unicode text.");
        return;
    }
    request.steps.push_back({name, std::nullopt, ProbeJob{canonical, root}});
}

// The engine's description of one kept movie, completed to its record except for the id, which
// is drawn in walk order when the outcomes are settled, and the name, which the walk step holds.
Result<ImportedMovie> probe_kept_movie(const Backend& backend, const ProbeJob& job) {
    // The stamps before and after enclose the engine's read. If they differ, the description may
    // belong to other content than the file now has, so the movie is refused.
    const Result<platform::FileStamp> before = platform::read_file_stamp(job.canonical);
    if (!before) return error(before.error());
    Result<nlohmann::json> probed = probe_movie(backend.engine_path, job.canonical);
    if (!probed) return error(probed.error());
    const Result<platform::FileStamp> after = platform::read_file_stamp(job.canonical);
    if (!after) return error(after.error());
    if (after.value().file != before.value().file || after.value().size != before.value().size ||
        after.value().modified != before.value().modified)
        return error(kChangedDuringImportMessage);
    MovieRecord record;
    record.probe = std::move(probed).value();
    // Output can be valid JSON and still no description, such as [] or 5.
    if (!record.probe.is_object()) return error("Engine output is not a movie description.");

    const auto created_unix = record.probe.find("createdUnix");
    const std::optional<std::string> media_text =
        created_unix != record.probe.end() ? media_created_text(*created_unix) : std::nullopt;
    // Origin and date both follow media_text, so they agree. A createdUnix that is absent, not an
    // integer or out of range falls back to the file's creation time.
    record.creation_origin = media_text ? "Media metadata" : "File creation date";
    record.created = created_or_file_time(media_text, after.value().created);
    record.modified = format_file_time(before.value().modified);
    std::filesystem::path relative_dir;
    if (job.root) {
        // A root that no longer resolves, or does not lead the file, leaves relative_dir empty;
        // the movie is still imported.
        if (const Result<std::filesystem::path> root_resolved = real_path(*job.root)) {
            if (auto relative = relative_dir_of(job.canonical, root_resolved.value())) relative_dir = *relative;
        }
    }
    record.path = job.canonical;
    record.size = before.value().size;
    record.relative_dir = relative_dir.string();
    return ImportedMovie{std::move(record),        job.canonical,           relative_dir,
                         before.value().size,      before.value().modified, before.value().file};
}

// Runs job(0) .. job(count - 1) on up to `workers` threads, this one included. The first
// exception a job throws is thrown here once every thread has stopped.
void run_in_parallel(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& job) {
    // Threads draw indexes from this counter, so each index goes to one thread and a slow job does
    // not hold back the rest. With 8 workers and 3 jobs, at most two helpers start beside the
    // caller.
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto work = [&] {
        try {
            for (std::size_t k = next++; k < count; k = next++) job(k);
        } catch (...) {
            const std::lock_guard guard(failure_lock);
            if (!failure) failure = std::current_exception();
            // Ends the drawing of further indexes; jobs already begun on other threads still run
            // to their end.
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < std::min(workers, count); ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer helpers: the work still gets done
        }
    }
    // What a job throws is caught inside work, so control comes back here for the joins;
    // destroying a joinable thread would terminate the program.
    work();
    for (std::thread& helper : helpers) helper.join();
    // With the helpers joined, failure can be read without its lock.
    if (failure) std::rethrow_exception(failure);
}

// Probes every kept movie, several at once: a movie costs the engine's start and a few reads,
// so cores are what limits the pace.
void probe_kept_movies(Request& request) {
    std::vector<ProbeJob*> jobs;
    for (WalkStep& step : request.steps)
        if (step.movie) jobs.push_back(&*step.movie);
    run_in_parallel(jobs.size(), import_probe_limit(), [&](std::size_t k) {
        jobs[k]->probed = probe_kept_movie(request.backend, *jobs[k]);
    });
}

// The answer in walk order; ids are drawn here, one after another, as a one-by-one import drew them.
ImportResult settle_outcomes(Request& request) {
    ImportResult result;
    for (WalkStep& step : request.steps) {
        if (step.message) {
            result.errors.push_back({std::move(*step.message), to_text_lossy(step.name)});
            continue;
        }
        Result<ImportedMovie>& probed = step.movie->probed;
        if (!probed) {
            result.errors.push_back({probed.error(), to_text_lossy(step.name)});
            continue;
        }
        ImportedMovie movie = std::move(probed).value();
        movie.record.id = platform::unique_id();
        movie.record.name = to_text_lossy(step.name);
        // The copy is for the answer, while the movie itself moves into the table. The key below
        // is taken from the copy because movie is moved from in that same call.
        MovieRecord record = movie.record;
        // The table's lock is held for this statement and taken anew for the next movie.
        request.backend.movie_table.lock()->emplace(record.id, std::move(movie));
        result.files.push_back(std::move(record));
    }
    return result;
}

void import_path(Request& request, const std::string& path, const std::optional<std::string>& root) {
    const std::string name = last_component(path);
    // Skipped names are dropped before the file system is asked, so they give no error even when
    // the path does not exist.
    if (is_skipped_name(name, path)) return;
    // The system would read the path only up to a NUL byte, which names another file.
    if (path.find('\0') != std::string::npos) {
        request.fail(name, os_error_text(EINVAL));
        return;
    }
    struct stat info {};
    // lstat describes a link itself, where stat would follow it; a link is then passed over
    // silently, even one received directly.
    if (::lstat(path.c_str(), &info) != 0) {
        request.fail(name, os_error_text(errno));
        return;
    }
    if (S_ISLNK(info.st_mode)) return;
    if (S_ISDIR(info.st_mode)) {
        import_folder(request, path, name, root);
        return;
    }
    import_file(request, path, name, root, S_ISREG(info.st_mode));
}

}  // namespace

bool has_movie_extension(const std::string& name) {
    // The last dot decides, and a leading dot starts no extension: "a.b.MOV" is accepted, ".mov"
    // is not.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext == "mov" || ext == "mp4" || ext == "m4v";
}

bool compare_by_file_name(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Where plain char is signed, bytes from 0x80 up would otherwise sort before ASCII
        // letters.
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

std::optional<std::filesystem::path> relative_dir_of(const std::filesystem::path& file,
                                                     const std::filesystem::path& root) {
    if (!file.has_parent_path() || file.parent_path() == file) return std::nullopt;
    const std::filesystem::path folder = file.parent_path();
    std::vector<std::string> folder_parts;
    std::vector<std::string> root_parts;
    for (const auto& part : folder) {
        // A trailing slash gives an empty last part, which would otherwise count as a folder of
        // its own.
        if (!part.empty()) folder_parts.push_back(part.native());
    }
    for (const auto& part : root) {
        if (!part.empty()) root_parts.push_back(part.native());
    }
    // Whole components are compared, so "/in/a" does not lead "/in/ab". The size test comes first
    // because std::equal reads as many folder parts as the root has.
    if (root_parts.size() > folder_parts.size() || !std::equal(root_parts.begin(), root_parts.end(), folder_parts.begin()))
        return std::nullopt;
    std::filesystem::path relative;
    // A file directly in the root gives an empty path, which is a result and differs from none;
    // "/in/a/b.mov" below "/in" gives "a".
    for (std::size_t k = root_parts.size(); k < folder_parts.size(); ++k) relative /= folder_parts[k];
    return relative;
}

std::optional<std::string> media_created_text(const nlohmann::json& created_unix) {
    std::int64_t seconds;
    // Tested first because is_number_integer is also true for unsigned values, and one above
    // LLONG_MAX would not survive the conversion to signed.
    if (created_unix.is_number_unsigned()) {
        const auto value = created_unix.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(LLONG_MAX)) return std::nullopt;
        seconds = static_cast<std::int64_t>(value);
    } else if (created_unix.is_number_integer()) {
        seconds = created_unix.get<std::int64_t>();
    } else {
        return std::nullopt;
    }
    if (seconds < kFirstUsableUnixSecond || seconds > kLastUsableUnixSecond) return std::nullopt;
    return format_unix_time(seconds, 0);
}

// The lower bound keeps one worker even if the core count is 0; 16 cores give 8.
std::size_t import_probe_limit() { return std::clamp<std::size_t>(platform::usable_cores(), 1, kMaxParallelProbes); }

std::string created_or_file_time(const std::optional<std::string>& media_text, std::uint64_t file_created) {
    return media_text ? *media_text : format_file_time(file_created);
}

Result<ImportResult> import_worker(std::shared_ptr<Backend> backend, std::vector<std::string> paths, bool recursive) {
    // Taken before the flag is read and held until the answer is complete, so a second import
    // waits here for the first.
    std::lock_guard batch_guard(backend->batch_lock);
    if (backend->batch_running.load()) return error(kBatchRunningImportMessage);
    Request request(*backend, recursive);
    // Received paths start without a root; import_folder sets it at the first folder it enters.
    for (const std::string& path : paths) import_path(request, path, std::nullopt);
    probe_kept_movies(request);
    return settle_outcomes(request);
}

}  // namespace tavrel::desktop
