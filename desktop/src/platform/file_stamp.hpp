#pragma once
// Identity, size and times of a file as the core compares and shows them.
#include "common/result.hpp"
#include "common/same_file.hpp"

#include <cstdint>
#include <filesystem>

namespace tavrel::desktop::platform {

// Times in the Windows unit (100 ns since 1601-01-01 UTC), which the page's records carry.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t created = 0;  // birth time where the file system keeps one, else modified
    FileId file;                // which file it is: a version saved under the same name is another
};

std::uint64_t windows_file_time(std::int64_t seconds, std::int64_t nanoseconds);

// Follows links. Fails with the operating-system error text.
Result<FileStamp> read_file_stamp(const std::filesystem::path& path);

// The stamp of an open file (also one opened with O_PATH), whatever its names hold by now.
Result<FileStamp> read_open_file_stamp(int fd);

}  // namespace tavrel::desktop::platform
