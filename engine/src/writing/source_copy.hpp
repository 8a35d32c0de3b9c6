#pragma once
// Copies the first S bytes of the source into the output in steps of at most 4 MiB,
// reporting progress after each step.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "common/file_io.hpp"
#include "platform_file.hpp"

namespace tavrel::engine {

inline constexpr std::size_t copy_step_size = 4 * 1024 * 1024;

// One way of moving bytes from the source to the same offsets of the output.
class CopyChannel {
public:
    virtual ~CopyChannel() = default;
    // Moves up to `length` bytes at `offset`; returns the count moved, 0 when the source
    // has no bytes there.
    virtual std::size_t transfer(std::uint64_t offset, std::size_t length) = 0;
};

// Between two files: the kernel's copy_file_range, or read and write through one
// buffer where the kernel refuses it for these files.
class FileCopyChannel : public CopyChannel {
public:
    FileCopyChannel(const File& source, const File& output)
        : copier_(source.descriptor(), output.descriptor(), copy_step_size) {}
    std::size_t transfer(std::uint64_t offset, std::size_t length) override;

private:
    FileCopier copier_;
};

inline constexpr const char* source_changed_message = "Source changed or was truncated during copying";

// "progress=" and p / 100 as the shortest decimal, with its line feed.
std::string progress_line(unsigned percent_of_hundred);

// Copies bytes 0 to size - 1; fails with "Source changed or was truncated during
// copying" when the source ends first. Prints each progress line and flushes it.
void copy_source(CopyChannel& channel, std::uint64_t size, std::ostream& progress);

// Fails with the same message when the source's size or modification time is no longer
// `before`: it was written to (even in place, at the same size) while it was being copied.
void check_source_unchanged(const File& source, const FileStamp& before);

}  // namespace tavrel::engine
