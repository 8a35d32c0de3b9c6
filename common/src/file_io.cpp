#include "common/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "common/os_error.hpp"

namespace tavrel {

namespace {

// The errors with which copy_file_range refuses a pair of files (other file systems, special
// files, a kernel without it) rather than failing to copy: the buffer takes over.
bool kernel_refuses_copy(int error_number) {
    return error_number == EXDEV || error_number == EINVAL || error_number == ENOSYS ||
           error_number == EOPNOTSUPP || error_number == EBADF || error_number == EPERM;
}

}  // namespace

Result<std::size_t> read_some_at(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return error(os_error_text(errno));
    }
}

Status write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR) continue;
            return error(os_error_text(errno));
        }
        // Odd wording kept on purpose: the engine printed this message for such a write in
        // earlier releases, and users already know it.
        if (count == 0) return error("failed to write whole buffer");
        done += static_cast<std::size_t>(count);
    }
    return success();
}

Result<std::size_t> FileCopier::copy_step(std::uint64_t offset, std::size_t length) {
    while (kernel_copy_) {
        auto in_offset = static_cast<off_t>(offset);
        auto out_offset = static_cast<off_t>(offset);
        const ssize_t count = ::copy_file_range(source_fd_, &in_offset, output_fd_, &out_offset, length, 0);
        if (count >= 0) return static_cast<std::size_t>(count);
        const int failed = errno;
        if (failed == EINTR) continue;
        if (!kernel_refuses_copy(failed)) return error(os_error_text(failed));
        kernel_copy_ = false;
    }
    return copy_through_buffer(offset, length);
}

Result<std::size_t> FileCopier::copy_through_buffer(std::uint64_t offset, std::size_t length) {
    if (buffer_.empty()) buffer_.resize(buffer_size_);
    Result<std::size_t> count = read_some_at(source_fd_, offset, std::span(buffer_).first(std::min(length, buffer_.size())));
    if (!count) return count;
    if (Status written = write_all_at(output_fd_, offset, std::span<const std::uint8_t>(buffer_).first(count.value()));
        !written)
        return error(written.error());
    return count;
}

}  // namespace tavrel
