#include "created_output.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/folder_sync.hpp"
#include "common/output_mark.hpp"
#include "common/same_file.hpp"
#include "engine_error.hpp"

namespace tavrel::engine {
namespace {

// Signals the kernel raises for a fault of the instruction that runs: raised that way, the
// instruction faults again when the handler returns.
constexpr int fault_signals[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
// Every other signal whose default action ends the process, besides the real-time signals.
// SIGPIPE and SIGXFSZ are left out: ignored, they turn into write failures with their texts.
constexpr int stop_signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGABRT,   SIGUSR1, SIGUSR2, SIGALRM,
                                SIGTERM,   SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// OUTPUT's folder and name, and the file made for it. Removal reads it in a signal handler, so
// it is filled in normal context, before `output_named` says there is a name to remove.
struct OutputRecord {
    UniqueFd folder;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    bool unnamed = false;  // written without a name, which name_output gives it
};
// Never destroyed: a signal during the program's exit may still read it.
OutputRecord& created = *new OutputRecord;
volatile std::sig_atomic_t output_named = 0;

// The stop signals, held back while the record changes; filled once by install_interrupt_cleanup.
sigset_t held_signals;
// How each signal was handled before; it takes its course that way once OUTPUT is gone.
struct sigaction previous_handling[NSIG];

bool is_fault_signal(int signal_number) {
    for (int fault : fault_signals)
        if (fault == signal_number) return true;
    return false;
}

void on_ending_signal(int signal_number, siginfo_t* info, void*) {
    remove_created_output();
    ::sigaction(signal_number, &previous_handling[signal_number], nullptr);
    // Sent by someone (or raised by abort): sent again, to be handled as before once this
    // handler returns. A fault of the kernel's repeats by itself.
    if (!is_fault_signal(signal_number) || info->si_code <= 0) ::raise(signal_number);
}

// Holds the stop signals back for the life of the object.
class InterruptsHeld {
public:
    InterruptsHeld() { ::sigprocmask(SIG_BLOCK, &held_signals, &previous_); }
    ~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

// The file system has no unnamed files (or the kernel predates them).
bool unnamed_files_refused(int failed) { return failed == EOPNOTSUPP || failed == EISDIR || failed == EINVAL; }

struct stat file_info(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw_os_error(errno);
    return info;
}

// Creates OUTPUT under its name: the way where the file system has no unnamed files.
UniqueFd create_named(UniqueFd folder, const std::string& name) {
    const InterruptsHeld held;
    UniqueFd fd(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.is_open()) throw_os_error(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        const int failed = errno;
        ::unlinkat(folder.get(), name.c_str(), 0);
        throw_os_error(failed);
    }
    created = OutputRecord{std::move(folder), name, info.st_dev, info.st_ino, false};
    output_named = 1;
    return fd;
}

void link_unnamed(const File& output) {
    const InterruptsHeld held;
    const std::string self = "/proc/self/fd/" + std::to_string(output.descriptor());
    // The file is complete and verified: linking fails rather than take over an existing name.
    int linked = ::linkat(AT_FDCWD, self.c_str(), created.folder.get(), created.name.c_str(), AT_SYMLINK_FOLLOW);
    int failed = errno;
    // Without /proc the descriptor itself serves, where the system allows that.
    if (linked != 0 && failed == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
        linked = ::linkat(output.descriptor(), "", created.folder.get(), created.name.c_str(), AT_EMPTY_PATH);
        failed = linked == 0 ? 0 : errno;
    }
    if (linked != 0) throw_os_error(failed);
    created.unnamed = false;
    output_named = 1;
}

}  // namespace

void install_interrupt_cleanup() {
    sigemptyset(&held_signals);
    for (int signal_number : stop_signals) sigaddset(&held_signals, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&held_signals, signal_number);
    struct sigaction action {};
    action.sa_sigaction = on_ending_signal;
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = held_signals;
    const auto handle = [&action](int signal_number) {
        ::sigaction(signal_number, nullptr, &previous_handling[signal_number]);
        // A caller that started the engine immune to a signal (nohup) keeps it immune.
        if (previous_handling[signal_number].sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
    };
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&held_signals, signal_number) == 1) handle(signal_number);
    for (int signal_number : fault_signals) handle(signal_number);
    std::signal(SIGXFSZ, SIG_IGN);
}

File create_output(const std::filesystem::path& path) {
    // A name ending in a separator names a folder and can never be created as a file; the
    // system's own refusal says why.
    if (!path.has_filename()) {
        const UniqueFd refused(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        throw_os_error(refused.is_open() ? EISDIR : errno);
    }
    Result<UniqueFd> folder = open_parent_folder(path);
    if (!folder) throw EngineError(folder.error());
    const std::string name = path.filename().string();
    // An unnamed file meets OUTPUT's name only at the end; a file there now is refused before
    // anything is written, as an exclusive create refuses it.
    struct stat existing {};
    if (::fstatat(folder.value().get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) throw_os_error(EEXIST);
    if (errno != ENOENT) throw_os_error(errno);

    UniqueFd fd(::openat(folder.value().get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    output_named = 0;
    if (fd.is_open()) {
        const struct stat info = file_info(fd.get());
        created = OutputRecord{std::move(folder).value(), name, info.st_dev, info.st_ino, true};
    } else if (unnamed_files_refused(errno)) {
        fd = create_named(std::move(folder).value(), name);
    } else {
        throw_os_error(errno);
    }
    // Before the file has a name (or right after its exclusive create), and only for the desktop
    // program, which asks for it: a hidden output of its own, which the clearing of outputs left
    // behind may remove once it is long abandoned. Where the file system keeps no such mark, the
    // file is simply never cleared away; a movie written from the command line never carries it.
    if (output_mark_requested()) (void)mark_as_output(fd.get());
    // Advisory: whoever clears away files left behind sees a live owner. Not every file system
    // keeps locks, and the write does not depend on it.
    (void)::flock(fd.get(), LOCK_SH);
    return File::adopt(std::move(fd));
}

void name_output(const std::filesystem::path& path, const File& output) {
    if (created.unnamed) link_unnamed(output);
    if (Status synced = sync_folder(created.folder.get()); !synced) throw EngineError(synced.error());
    struct stat named {};
    if (::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(errno);
    if (named.st_dev != created.device || named.st_ino != created.inode) throw_os_error(EEXIST);
}

void keep_created_output() noexcept {
    const InterruptsHeld held;
    output_named = 0;
}

void remove_created_output() noexcept {
    // A signal in the middle must not find the record already cleared and end the run first.
    const InterruptsHeld held;
    if (!output_named) return;
    output_named = 0;
    remove_if_same_file(created.folder.get(), created.name.c_str(), created.device, created.inode);
}

}  // namespace tavrel::engine
