/*
 * Wraps a POSIX file descriptor in an owner that closes it on destruction, with -1 meaning that
 * none is held. Reads and writes name their offset, so they neither use nor move the descriptor's
 * file position. A system call that fails becomes an EngineError built from its errno value; the
 * positioned reads and writes retry after EINTR instead.
 */
#include "platform_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::engine {

std::string os_error_text(int error_number) {
    std::string description = std::strerror(error_number);
    // Trailing blanks and line breaks would otherwise separate the text from the number appended
    // next.
    while (!description.empty() && (description.back() == ' ' || description.back() == '\n' || description.back() == '\r'))
        description.pop_back();
    return description + " (os error " + std::to_string(error_number) + ")";
}

void throw_os_error(int error_number) { throw EngineError(os_error_text(error_number)); }

// Resetting the source to -1 keeps its destructor from closing the descriptor that now belongs to
// this object.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten unclosed.
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() { close(); }

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

File File::open_read(const std::filesystem::path& path) {
    // Non-blocking, so a FIFO without a writer cannot hang the engine; regular files ignore it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw_os_error(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        ::close(fd);
        throw_os_error(error);
    }
    // Opening a directory read-only succeeds on POSIX systems, so it has to be refused explicitly.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw_os_error(EISDIR);
    }
    return File(fd);
}

File File::create_new(const std::filesystem::path& path) {
    // O_EXCL makes an existing path fail with EEXIST instead of being opened, and the process
    // umask narrows mode 0666.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw_os_error(errno);
    return File(fd);
}

std::uint64_t File::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw_os_error(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t File::read_some_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    for (;;) {
        ssize_t count = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) throw_os_error(errno);
    }
}

void File::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        std::size_t count = read_some_at(offset + done, buffer.subspan(done));
        // Zero bytes with part of the buffer still unfilled means the file ended early; looping on
        // would never finish.
        if (count == 0) throw EngineError("failed to fill whole buffer");
        done += count;
    }
}

void File::write_all_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may accept only part of the bytes, so each round continues after those already
        // written.
        ssize_t count = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno);
        }
        if (count == 0) throw EngineError("failed to write whole buffer");
        done += static_cast<std::size_t>(count);
    }
}

void File::sync() const {
    if (::fsync(fd_) != 0) throw_os_error(errno);
}

void remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) throw_os_error(errno);
}

}  // namespace tavrel::engine
