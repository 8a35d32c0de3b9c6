/*
 * Copies a source to an output at identical offsets and reports progress on the way. The loop asks
 * a channel for one step at a time and advances by the count the channel returns, which may be
 * less than requested. FileCopyChannel lets the kernel copy the bytes and turns to a user-space
 * buffer when the kernel refuses.
 */
#include "source_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unistd.h>

#include "engine_error.hpp"

namespace tavrel::engine {

std::size_t FileCopyChannel::transfer(std::uint64_t offset, std::size_t length) {
    while (kernel_copy_) {
        // With explicit offsets copy_file_range updates these locals and leaves the file positions
        // of both descriptors alone.
        auto in_offset = static_cast<off_t>(offset);
        auto out_offset = static_cast<off_t>(offset);
        const ssize_t count =
            ::copy_file_range(source_.descriptor(), &in_offset, output_.descriptor(), &out_offset, length, 0);
        if (count >= 0) return static_cast<std::size_t>(count);
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
            // The flag stays off, so later calls go straight to the buffer instead of repeating a
            // call that cannot work for this pair of files.
            kernel_copy_ = false;
            break;
        }
        throw_os_error(error);
    }
    return transfer_through_buffer(offset, length);
}

std::size_t FileCopyChannel::transfer_through_buffer(std::uint64_t offset, std::size_t length) {
    // Allocated on first use, so a copy done by the kernel needs no buffer.
    if (buffer_.empty()) buffer_.resize(copy_step_size);
    const std::size_t count = source_.read_some_at(offset, std::span(buffer_).first(std::min(length, buffer_.size())));
    output_.write_all_at(offset, std::span<const std::uint8_t>(buffer_).first(count));
    return count;
}

std::string progress_line(unsigned percent_of_hundred) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, percent_of_hundred / 100.0,
                                      std::chars_format::fixed);
    return "progress=" + std::string(digits, result.ptr) + "\n";
}

void copy_source(CopyChannel& channel, std::uint64_t size, std::ostream& progress) {
    __extension__ using wide = unsigned __int128;  // copied * 90 must not wrap
    std::uint64_t copied = 0;
    std::uint64_t last = 0;
    while (copied < size) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, copy_step_size));
        const std::size_t count = channel.transfer(copied, step);
        // No progress before size is reached means the source is shorter than expected; without
        // this check the loop would spin forever.
        if (count == 0) throw EngineError("Source changed or was truncated during copying");
        copied += count;
        // A finished copy gives 90, not 100. Half the bytes give 45, which prints as
        // "progress=0.45"; lines appear only when the whole number changes.
        const auto percent = static_cast<std::uint64_t>(wide{copied} * 90 / size);
        if (percent != last) {
            progress << progress_line(static_cast<unsigned>(percent)) << std::flush;
            last = percent;
        }
    }
}

}  // namespace tavrel::engine
