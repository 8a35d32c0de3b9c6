#pragma once
// Reading and writing open files at explicit offsets, and the kernel copy between two files.
// Failures carry the operating-system error text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"

namespace tavrel {

// Up to buffer.size() bytes at offset; the count, 0 at the end of the file.
Result<std::size_t> read_some_at(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer);

// All bytes at offset; "failed to write whole buffer" when the system accepts none.
Status write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Moves bytes from one file to the same offsets of another: the kernel's copy_file_range,
// or read and write through one buffer from the first step the kernel refuses for these files on.
class FileCopier {
public:
    FileCopier(int source_fd, int output_fd, std::size_t buffer_size)
        : source_fd_(source_fd), output_fd_(output_fd), buffer_size_(buffer_size) {}

    // Moves up to `length` bytes at `offset`; the count moved, 0 when the source has no bytes there.
    Result<std::size_t> copy_step(std::uint64_t offset, std::size_t length);

private:
    Result<std::size_t> copy_through_buffer(std::uint64_t offset, std::size_t length);

    int source_fd_;
    int output_fd_;
    std::size_t buffer_size_;
    bool kernel_copy_ = true;
    std::vector<std::uint8_t> buffer_;  // allocated once, on the first buffered step
};

}  // namespace tavrel
