#pragma once
// The engine's platform layer: the few file operations it needs, each turning an
// operating-system failure into an EngineError with the system's text.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/unique_fd.hpp"
#include "engine_error.hpp"

namespace tavrel::engine {

// Throws the system's text, "<system description> (os error N)".
[[noreturn]] void throw_os_error(int error_number);

// Size and last modification of a file, to notice that it changed in between.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

class File {
public:
    File() = default;
    // Takes over a descriptor opened elsewhere.
    static File adopt(UniqueFd fd) { return File(std::move(fd)); }

    // Opens for reading only; other processes may still change or delete the file.
    static File open_read(const std::filesystem::path& path);
    // Creates a new file for writing; an existing file (of any kind) is refused.
    static File create_new(const std::filesystem::path& path);

    std::uint64_t size() const;
    FileStamp stamp() const;
    // Reads exactly buffer.size() bytes at offset; "failed to fill whole buffer" when the file ends first.
    void read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    // Reads up to buffer.size() bytes at offset; returns the count (0 at the end of the file).
    std::size_t read_some_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    void write_all_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) const;
    void sync() const;
    void close();

    int descriptor() const noexcept { return fd_.get(); }
    bool is_open() const noexcept { return fd_.is_open(); }

private:
    explicit File(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace tavrel::engine
