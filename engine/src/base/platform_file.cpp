/*
 * Wraps descriptor calls so that each one either succeeds or throws an EngineError with the
 * system's text. The open functions return a File that owns its descriptor, and later reads,
 * writes and queries go through that descriptor, so renaming the path does not redirect them.
 * Reads and writes take explicit offsets and delegate to the shared helpers, whose error text is
 * rethrown.
 */
#include "platform_file.hpp"

#include "common/file_io.hpp"
#include "common/os_error.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::engine {

void throw_os_error(int error_number) { throw EngineError(os_error_text(error_number)); }

void File::close() { fd_.reset(); }

File File::open_read(const std::filesystem::path& path) {
    // Non-blocking, so a FIFO without a writer cannot hang the engine; regular files ignore it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.is_open()) throw_os_error(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw_os_error(errno);
    // A read-only open of a directory succeeds, so it is refused here instead of at the first
    // read.
    if (S_ISDIR(info.st_mode)) throw_os_error(EISDIR);
    return File(std::move(fd));
}

File File::create_new(const std::filesystem::path& path) {
    // O_EXCL makes the existence check and the creation one step; even a dangling symbolic link at
    // the path is refused.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.is_open()) throw_os_error(errno);
    return File(std::move(fd));
}

std::uint64_t File::size() const {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) throw_os_error(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

FileStamp File::stamp() const {
    // One fstat supplies both size and time, so they describe the same moment.
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) throw_os_error(errno);
    return FileStamp{static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

std::size_t File::read_some_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    Result<std::size_t> count = tavrel::read_some_at(fd_.get(), offset, buffer);
    if (!count) throw EngineError(count.error());
    return count.value();
}

void File::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    // A short read is continued: if 10 bytes are wanted and 6 arrive, the next round asks for 4 at
    // offset + 6. An empty buffer returns without reading.
    while (done < buffer.size()) {
        std::size_t count = read_some_at(offset + done, buffer.subspan(done));
        // Odd wording kept on purpose: it is the message earlier releases printed, and users and
        // the desktop program already know it.
        if (count == 0) throw EngineError("failed to fill whole buffer");
        done += count;
    }
}

void File::write_all_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
    if (Status written = tavrel::write_all_at(fd_.get(), offset, bytes); !written) throw EngineError(written.error());
}

void File::sync() const {
    if (::fsync(fd_.get()) != 0) throw_os_error(errno);
}

}  // namespace tavrel::engine
