#include "core/publish.hpp"

#include "core/output_naming.hpp"
#include "core/verify.hpp"
#include "common/file_io.hpp"
#include "common/folder_sync.hpp"
#include "common/os_error.hpp"
#include "common/output_mark.hpp"
#include "common/unique_fd.hpp"
#include "platform/file_attributes.hpp"
#include "platform/ownership.hpp"
#include "platform/renames.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::desktop {

namespace {

using Path = std::filesystem::path;

// A step that found its name holding another file than the one it was to move: nothing moved.
constexpr int kNotTheFile = -1;

// The file system has no rename that refuses a taken name, or none that swaps two names.
bool rename_flag_refused(int failed) { return failed == EINVAL || failed == ENOSYS || failed == EOPNOTSUPP; }

// No rename can publish: the names lie on different file systems, or the file system refuses it.
bool rename_refused(int failed) { return failed == EXDEV || failed == EPERM || rename_flag_refused(failed); }

// The file system gives no file a second name (or this one has as many as it can have, or
// links to files of other users are refused, as by fs.protected_hardlinks).
bool links_refused(int failed) {
    return failed == EPERM || failed == EOPNOTSUPP || failed == ENOSYS || failed == EMLINK;
}

std::string step_text(int failed) { return failed == kNotTheFile ? kSourceChangedMessage : os_error_text(failed); }

Status status_of(int failed) { return failed == 0 ? success() : Status(error(step_text(failed))); }

bool names_file(const Path& path, FileId file) {
    const std::optional<FileId> named = file_id_at(AT_FDCWD, path.c_str());
    return named && *named == file;
}

// 0 unless `expected` is given and `path` does not name it: ENOENT where it names nothing,
// kNotTheFile where it names another file.
int check_names(const Path& path, const std::optional<FileId>& expected) {
    if (!expected) return 0;
    const std::optional<FileId> named = file_id_at(AT_FDCWD, path.c_str());
    if (!named) return ENOENT;
    return *named == *expected ? 0 : kNotTheFile;
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Every step that changes a name goes through here, so that tests can stand in for a file system
// that lacks one, save a new version right before it, or see what a crash around it leaves. A
// move given the file it means to move checks that its name still holds that file right before.
class NameSteps {
public:
    explicit NameSteps(const PublishHooks& hooks) : hooks_(hooks) {}

    int rename_no_replace(const Path& from, const Path& to, std::optional<FileId> file = {}) {
        return run(NameStep::rename_no_replace, from, to, [&] {
            const int other = check_names(from, file);
            return other != 0 ? other : platform::rename_no_replace_errno(from, to);
        });
    }
    int rename(const Path& from, const Path& to, std::optional<FileId> file = {}) {
        return run(NameStep::rename, from, to, [&] {
            const int other = check_names(from, file);
            return other != 0 ? other : platform::rename_errno(from, to);
        });
    }
    int link(const Path& from, const Path& to, std::optional<FileId> file = {}) {
        return run(NameStep::link, from, to, [&] {
            const int other = check_names(from, file);
            return other != 0 ? other : platform::link_errno(from, to);
        });
    }
    // Links the open file itself, whatever its name (`known_as`) holds by now.
    int link_open_file(int fd, const Path& known_as, const Path& to) {
        return run(NameStep::link, known_as, to, [&] { return platform::link_open_file_errno(fd, to); });
    }
    // A swap cannot check what it swaps: checked right before.
    int exchange(const Path& a, std::optional<FileId> a_file, const Path& b, std::optional<FileId> b_file) {
        return run(NameStep::exchange, a, b, [&] {
            const int other = check_names(a, a_file);
            if (other != 0) return other;
            // What the source's name holds now is another version (or none): changed either way.
            if (check_names(b, b_file) != 0) return kNotTheFile;
            return platform::exchange_errno(a, b);
        });
    }
    int reserve(const Path& to, struct stat& made) {
        return run(NameStep::reserve, {}, to, [&] { return platform::reserve_name_errno(to, made); });
    }
    // Only over the untouched reservation: a file saved at `to` between this check and the rename
    // is replaced, an instant that nothing closes on a file system without a better step.
    int rename_over_reservation(const Path& from, const Path& to, const struct stat& made, FileId file) {
        return run(NameStep::rename, from, to, [&] {
            if (const int other = check_names(from, file); other != 0) return other;
            if (!platform::holds_untouched_reservation(to, made)) return EEXIST;
            return platform::rename_errno(from, to);
        });
    }
    void remove_if(const Path& name, FileId file) {
        run(NameStep::unlink, name, {}, [&] {
            remove_if_same_file(AT_FDCWD, name.c_str(), file.device, file.inode);
            return 0;
        });
    }

    // Runs `steps` with `condition` checked inside each step among them that puts a file at a name,
    // right before the system call: a step whose condition fails does nothing (kNotTheFile).
    template <typename Steps>
    int only_while(const std::function<bool()>& condition, const Steps& steps) {
        condition_ = &condition;
        const int failed = steps();
        condition_ = nullptr;
        return failed;
    }

private:
    template <typename Act>
    int run(NameStep step, const Path& from, const Path& to, const Act& act) {
        if (hooks_.before_step) {
            if (const int lacking = hooks_.before_step(step, from, to); lacking != 0) return lacking;
        }
        const bool puts_a_name = !to.empty();
        const int failed = puts_a_name && condition_ && !(*condition_)() ? kNotTheFile : act();
        if (hooks_.after_step) hooks_.after_step(step, from, to, failed);
        return failed;
    }

    const PublishHooks& hooks_;
    const std::function<bool()>* condition_ = nullptr;
};

// Moves `from` to `to`, a name that only this program makes (a backup or parking name, unique),
// which so needs no reservation.
int move_to_own_name(NameSteps& steps, const Path& from, const Path& to, std::optional<FileId> file = {}) {
    const int failed = steps.rename_no_replace(from, to, file);
    return rename_flag_refused(failed) ? steps.rename(from, to, file) : failed;
}

// Takes `to` with an empty file of this program's and renames `file` over it while untouched.
int rename_into_reservation(NameSteps& steps, const Path& from, const Path& to, FileId file) {
    struct stat made {};
    if (const int failed = steps.reserve(to, made); failed != 0) return failed;
    const int failed = steps.rename_over_reservation(from, to, made, file);
    if (failed != 0 && failed != EEXIST && platform::holds_untouched_reservation(to, made))
        steps.remove_if(to, file_id_of(made));
    return failed;
}

// Moves `file` from `from` to `to`, a name that others may take meanwhile, only by a step that
// refuses a taken name: a rename without replacing; else a link, after which `from` goes; else a
// rename over a reservation of the name. EEXIST when the name is taken.
int move_refusing_taken(NameSteps& steps, const Path& from, const Path& to, FileId file) {
    int failed = steps.rename_no_replace(from, to, file);
    if (!rename_flag_refused(failed)) return failed;
    failed = steps.link(from, to, file);
    if (failed == 0) steps.remove_if(from, file);
    if (failed == 0 || !links_refused(failed)) return failed;
    return rename_into_reservation(steps, from, to, file);
}

// The checks that must pass right before anything appears at a final name.
Status ready_to_publish(const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged) {
    if (Status unchanged = source_unchanged(); !unchanged) return unchanged;
    if (cancel_requested.load()) return error(kCancelledMessage);
    return success();
}

// Not durable means not published: the verified bytes go back where the batch removes them.
Status flush_published(NameSteps& steps, const Path& final_path, const HeldOutputFile& output) {
    const Status flushed = sync_parent_folder(final_path);
    if (!flushed && move_to_own_name(steps, final_path, output.path, output.file) != 0)
        steps.remove_if(final_path, output.file);
    return flushed;
}

Status copy_in_steps(int in, int out, const std::atomic<bool>& cancel_requested, const PublishHooks& hooks) {
    FileCopier copier(in, out, kCopyChunkBytes);
    std::uint64_t copied = 0;
    for (;;) {
        if (cancel_requested.load()) return error(kCancelledMessage);
        const Result<std::size_t> count = copier.copy_step(copied, kCopyChunkBytes);
        if (!count) return error(count.error());
        if (count.value() == 0) break;
        copied += count.value();
        if (hooks.after_copy_step) hooks.after_copy_step(copied);
    }
    while (::fsync(out) != 0) {
        if (errno != EINTR) return error(os_error_text(errno));
    }
    return success();
}

// The fallback where no rename can publish: the copy is written under a hidden name beside the
// final one, held as this program's own while it is written (one that a desktop leaves behind
// when it dies goes with the next batch into this folder), and moved to the final name once
// complete, by a step that refuses the name taken. It is checked free before the copy too.
Status publish_by_copy(NameSteps& steps, const HeldOutputFile& output, const Path& final_path,
                       const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                       const PublishHooks& hooks) {
    if (Status free = check_name_free(final_path); !free) return free;
    const Path copy_path = final_path.parent_path() / temporary_output_name(final_path);
    UniqueFd out(::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.is_open()) return error(os_error_text(errno));
    platform::hold_file(out.get());
    (void)mark_as_output(out.get());
    struct stat made {};
    Status published = ::fstat(out.get(), &made) == 0 ? success() : Status(error(os_error_text(errno)));
    const HeldOutputFile copy{copy_path, file_id_of(made), out.get()};
    if (published) published = copy_in_steps(output.fd, out.get(), cancel_requested, hooks);
    if (published) published = ready_to_publish(cancel_requested, source_unchanged);
    if (published) remove_output_mark(out.get());
    if (const int close_failed = out.close(); published && close_failed != 0)
        published = error(os_error_text(close_failed));
    if (published) published = status_of(move_refusing_taken(steps, copy_path, final_path, copy.file));
    if (published) published = flush_published(steps, final_path, copy);
    if (!published) steps.remove_if(copy_path, copy.file);
    return published;
}

constexpr const char* kChangedWhileReplacedMessage =
    "Source changed while it was being replaced. Import it again. No output was published.";

Status changed_meanwhile(const Path& backup_path) {
    return error(std::string(kChangedWhileReplacedMessage) + " Original is safe at " + backup_path.string());
}

// One publication in place of a source.
struct InPlace {
    NameSteps& steps;
    const ReplaceNames& names;
    const ImportedSource& source;
    int source_fd;  // the imported file, opened as publication began
    const HeldOutputFile& output;

    void sync() const { (void)sync_parent_folder(names.source); }

    bool source_at(const Path& name) const { return names_file(name, source.file); }

    // Nothing has been written into the source since the import, whatever names it has by now.
    bool source_unwritten() const {
        const Result<platform::FileStamp> now = platform::read_open_file_stamp(source_fd);
        return now && is_as_imported(now.value(), source);
    }

    // Runs `step`, which gives the source's name to the output, with the source checked unwritten
    // inside it right before its system call (kNotTheFile, and nothing done, when it was written).
    template <typename Step>
    int while_unwritten(const Step& step) const {
        return steps.only_while([this] { return source_unwritten(); }, step);
    }

    // The same, with the source checked again right after the step: written into in between, the
    // step is undone by `take_back` (kNotTheFile).
    template <typename Step, typename TakeBack>
    int give_source_name(const Step& step, const TakeBack& take_back) const {
        const int given = while_unwritten(step);
        if (given != 0 || source_unwritten()) return given;
        take_back();
        return kNotTheFile;
    }
};

// A failed step whose undoing failed too; the text says where the original lies only where it does.
Status restore_failed(const InPlace& r, int failed, int restore, const Path& original_at) {
    const std::string text = step_text(failed) + "; restore failed: " + step_text(restore) + ".";
    if (!r.source_at(original_at)) return error(text);
    return error(text + " Original is safe at " + original_at.string());
}

// Not published while the source has its backup name as a second link: that link goes again
// while the source still has its own name; otherwise it is the source's only name and the text
// says so.
Status abandon_linked(const InPlace& r, const Status& failure) {
    const bool source_named = r.source_at(r.names.source);
    if (source_named) r.steps.remove_if(r.names.backup, r.source.file);
    r.sync();
    return source_named ? failure : changed_meanwhile(r.names.backup);
}

// What left the source's name for the parking name was not the source but a version saved there
// just before: it goes back to that name, and nothing is published.
Status return_saved_version(const InPlace& r, bool backup_linked) {
    const std::optional<FileId> saved = file_id_at(AT_FDCWD, r.names.parked.c_str());
    const int back = saved ? move_refusing_taken(r.steps, r.names.parked, r.names.source, *saved) : ENOENT;
    r.sync();
    if (back != 0)
        return error("Source changed while it was being replaced; restore failed: " + step_text(back) +
                     ". The new version of the source is at " + r.names.parked.string());
    return backup_linked ? changed_meanwhile(r.names.backup) : Status(error(kSourceChangedMessage));
}

// After the output swapped names with the source: what came out at `came_out` must be the source,
// unwritten; that name then goes (the source keeps its backup link) or moves to the backup name.
// A version that another program saved at the source's name in the instant before, or a source
// written into meanwhile, is swapped back.
Status settle_exchange(const InPlace& r, const Path& came_out, bool backup_linked) {
    const bool saved_over = !r.source_at(came_out);
    if (saved_over || !r.source_unwritten()) {
        const int back = r.steps.exchange(came_out, std::nullopt, r.names.source, r.output.file);
        r.sync();
        if (back != 0)
            return error("Source changed while it was being replaced; restore failed: " + step_text(back) +
                         ". The new version of the source is at " + came_out.string());
        if (!backup_linked) return error(kSourceChangedMessage);
        // A source written into is back at its name, and its backup link goes.
        return saved_over ? changed_meanwhile(r.names.backup) : abandon_linked(r, error(kSourceChangedMessage));
    }
    if (backup_linked) {
        r.steps.remove_if(came_out, r.source.file);
        r.sync();
        return success();
    }
    const int kept = move_to_own_name(r.steps, came_out, r.names.backup, r.source.file);
    if (kept == 0) {
        r.sync();
        return success();
    }
    const int back = r.steps.exchange(came_out, r.source.file, r.names.source, r.output.file);
    r.sync();
    return back == 0 ? status_of(kept) : restore_failed(r, kept, back, came_out);
}

// Links but no swap (network file systems): the source leaves its own name for the parking name
// (a second name of its backup), checked to be the imported file, and the output takes the free
// name by a link, which refuses it taken by a version saved meanwhile.
Status replace_linked_by_links(const InPlace& r) {
    if (const int aside = move_to_own_name(r.steps, r.names.source, r.names.parked); aside != 0)
        return abandon_linked(r, status_of(aside));
    if (!r.source_at(r.names.parked)) return return_saved_version(r, true);
    const int published =
        r.give_source_name([&] { return r.steps.link_open_file(r.output.fd, r.output.path, r.names.source); },
                           [&] { r.steps.remove_if(r.names.source, r.output.file); });
    if (published == 0) {
        r.steps.remove_if(r.names.parked, r.source.file);
        r.sync();
        return success();
    }
    const int restored = move_refusing_taken(r.steps, r.names.parked, r.names.source, r.source.file);
    if (restored == 0) return abandon_linked(r, status_of(published));
    r.steps.remove_if(r.names.parked, r.source.file);
    r.sync();
    if (published == EEXIST || restored == EEXIST) return changed_meanwhile(r.names.backup);
    return restore_failed(r, published, restored, r.names.backup);
}

// The source has its backup name as a second link: the output swaps names with it, so the
// source's name holds the source until the instant it holds the output.
Status replace_linked_source(const InPlace& r) {
    r.sync();
    const int exchanged = r.while_unwritten(
        [&] { return r.steps.exchange(r.output.path, r.output.file, r.names.source, r.source.file); });
    if (exchanged == 0) return settle_exchange(r, r.output.path, true);
    if (rename_flag_refused(exchanged)) return replace_linked_by_links(r);
    return abandon_linked(r, status_of(exchanged));
}

// Neither links nor swaps: the source moves to the parking name, checked to be the imported file,
// then to its backup name; the output then takes the free name by a step that refuses it taken.
Status replace_by_moving_aside(const InPlace& r) {
    if (const int aside = move_to_own_name(r.steps, r.names.source, r.names.parked); aside != 0) return status_of(aside);
    if (!r.source_at(r.names.parked)) return return_saved_version(r, false);
    if (const int kept = move_to_own_name(r.steps, r.names.parked, r.names.backup, r.source.file); kept != 0) {
        // Another file took the parking name meanwhile: where the source went is not known here.
        if (kept == kNotTheFile) return error(kChangedWhileReplacedMessage);
        const int back = move_refusing_taken(r.steps, r.names.parked, r.names.source, r.source.file);
        r.sync();
        return back == 0 ? status_of(kept) : restore_failed(r, kept, back, r.names.parked);
    }
    r.sync();
    const int published = r.give_source_name(
        [&] { return move_refusing_taken(r.steps, r.output.path, r.names.source, r.output.file); },
        [&] { (void)move_to_own_name(r.steps, r.names.source, r.output.path, r.output.file); });
    if (published == 0) {
        r.sync();
        return success();
    }
    const int restored = move_refusing_taken(r.steps, r.names.backup, r.names.source, r.source.file);
    r.sync();
    if (restored == 0) return status_of(published);
    if (published == EEXIST || restored == EEXIST) return changed_meanwhile(r.names.backup);
    return restore_failed(r, published, restored, r.names.backup);
}

// No links: the output waits at the parking name and swaps names with the source there, so that
// the source comes out under a name that the clearing of outputs left behind never considers,
// and then moves to its backup name. Where names cannot swap, the output goes back and the
// source is moved aside instead.
Status replace_unlinked_source(const InPlace& r) {
    if (const int parked = move_to_own_name(r.steps, r.output.path, r.names.parked, r.output.file); parked != 0)
        return status_of(parked);
    const int exchanged = r.while_unwritten(
        [&] { return r.steps.exchange(r.names.parked, r.output.file, r.names.source, r.source.file); });
    if (exchanged == 0) {
        const Status settled = settle_exchange(r, r.names.parked, false);
        // Swapped back, the unpublished output is at the parking name: it goes, as the batch's does.
        if (!settled) r.steps.remove_if(r.names.parked, r.output.file);
        return settled;
    }
    const int returned = move_to_own_name(r.steps, r.names.parked, r.output.path, r.output.file);
    if (returned != 0) r.steps.remove_if(r.names.parked, r.output.file);
    if (!rename_flag_refused(exchanged)) return status_of(exchanged);
    if (returned != 0) return status_of(returned);
    return replace_by_moving_aside(r);
}

// The source, opened without opening anything (a path-only descriptor), while its name still
// names the imported file.
Result<UniqueFd> open_imported(const Path& source_path, FileId source) {
    UniqueFd fd(::open(source_path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_open()) return errno == ENOENT ? error(kSourceChangedMessage) : error(os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return error(os_error_text(errno));
    if (file_id_of(info) != source) return error(kSourceChangedMessage);
    return fd;
}

}  // namespace

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return status_of(platform::rename_no_replace_errno(from, to));
}

Status check_name_free(const std::filesystem::path& path) {
    struct stat existing {};
    return ::lstat(path.c_str(), &existing) == 0 ? status_of(EEXIST) : success();
}

Status publish_copy(const HeldOutputFile& output, const std::filesystem::path& final_path,
                    const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                    const PublishHooks& hooks) {
    NameSteps steps(hooks);
    if (Status ready = ready_to_publish(cancel_requested, source_unchanged); !ready) return ready;
    const int moved = move_refusing_taken(steps, output.path, final_path, output.file);
    if (moved == 0) return flush_published(steps, final_path, output);
    if (!rename_refused(moved)) return status_of(moved);
    return publish_by_copy(steps, output, final_path, cancel_requested, source_unchanged, hooks);
}

bool is_as_imported(const platform::FileStamp& now, const ImportedSource& source) {
    return now.file == source.file && now.size == source.size && now.modified == source.modified;
}

Status publish_replace(const ReplaceNames& names, const ImportedSource& source, const HeldOutputFile& output,
                       const PublishHooks& hooks) {
    Result<UniqueFd> source_fd = open_imported(names.source, source.file);
    if (!source_fd) return error(source_fd.error());
    if (Status kept = platform::copy_file_attributes(descriptor_path(source_fd.value().get()), descriptor_path(output.fd));
        !kept)
        return kept;
    NameSteps steps(hooks);
    const InPlace replace{steps, names, source, source_fd.value().get(), output};
    const int linked = steps.link_open_file(source_fd.value().get(), names.source, names.backup);
    if (linked == 0) return replace_linked_source(replace);
    // A source replaced since it was opened has no name left to link (ENOENT).
    if (!replace.source_at(names.source)) return error(kSourceChangedMessage);
    if (!links_refused(linked)) return status_of(linked);
    return replace_unlinked_source(replace);
}

}  // namespace tavrel::desktop
