#pragma once
// Helpers shared by the engine, desktop and common tests: temporary folders, whole-file I/O,
// and running a program (the built engine, ffmpeg, ffprobe) with its output captured.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// True when files in `folder` keep extended attributes of the "user" namespace.
bool folder_keeps_user_attributes(const std::filesystem::path& folder);

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] (searched in PATH) with stdin from /dev/null; no shell involved.
ProcessResult run_process(const std::vector<std::string>& argv);

// The built engine: TAVREL_ENGINE (set by CTest), else bin/tavrel-engine of the build tree.
std::filesystem::path engine_path();
ProcessResult run_engine(const std::vector<std::string>& args);

}  // namespace tavrel::test
