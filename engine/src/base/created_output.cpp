#include "created_output.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/folder_sync.hpp"
#include "engine_error.hpp"

namespace tavrel::engine {
namespace {

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

// What removal needs, prepared in normal context so that the signal handler only reads it.
struct CreatedOutputRecord {
    UniqueFd folder;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};
// Never destroyed: a signal during the program's exit may still read it.
CreatedOutputRecord& created = *new CreatedOutputRecord;
volatile std::sig_atomic_t output_recorded = 0;

void on_interrupt(int signal_number) {
    remove_created_output();
    // The default action ends the process with the status callers expect for this signal.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Holds the interrupt signals back for the life of the object.
class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : interrupt_signals) sigaddset(&held, signal_number);
        ::sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

void install_interrupt_cleanup() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal_number : interrupt_signals) sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : interrupt_signals) {
        struct sigaction previous {};
        ::sigaction(signal_number, nullptr, &previous);
        // A caller that started the engine immune to a signal (nohup) keeps it immune.
        if (previous.sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
    }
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
    const InterruptsHeld held;
    UniqueFd fd(::openat(folder.value().get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.is_open()) throw_os_error(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        const int failed = errno;
        ::unlinkat(folder.value().get(), name.c_str(), 0);
        throw_os_error(failed);
    }
    output_recorded = 0;
    created = CreatedOutputRecord{std::move(folder).value(), name, info.st_dev, info.st_ino};
    output_recorded = 1;
    return File::adopt(std::move(fd));
}

void sync_output_folder() {
    if (!output_recorded) return;
    if (Status synced = sync_folder(created.folder.get()); !synced) throw EngineError(synced.error());
}

void remove_created_output() noexcept {
    // A signal in the middle must not find the record already cleared and end the run first.
    const InterruptsHeld held;
    if (!output_recorded) return;
    output_recorded = 0;
    const int saved_errno = errno;
    struct stat info {};
    if (::fstatat(created.folder.get(), created.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == created.device && info.st_ino == created.inode)
        ::unlinkat(created.folder.get(), created.name.c_str(), 0);
    errno = saved_errno;
}

}  // namespace tavrel::engine
