// Arbitrary bytes as the source of a write: the writer must either succeed, leaving an
// OUTPUT whose timecode reads back as requested, or fail with an EngineError and leave
// no OUTPUT. Anything else is a finding. The input's length picks the requested text,
// so whole movies from the seed folder are used as they are.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_error.hpp"
#include "movie_reader.hpp"
#include "timecode_writer.hpp"

namespace {

constexpr std::array<const char*, 8> requests = {"00:00:00:00", "01:00:00;00", "23:59:59:23", "00:01:00;01",
                                                 "10:00:00:00", "00:00:00;00", "12:34:56:78", "1:00:00:00"};

// A new temporary folder for each input, in memory where the system offers it, since
// every successful write flushes OUTPUT to disk.
class WorkFolder {
public:
    WorkFolder() {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tavrel-writer-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const WorkFolder folder;
    const std::filesystem::path input = folder / "in.mov";
    const std::filesystem::path output = folder / "out.mov";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file) std::abort();
    }
    const std::string request = requests[size % requests.size()];
    std::ostringstream progress;
    try {
        const std::string line = tavrel::engine::write_timecode_copy(input, output, request, progress);
        if (!std::filesystem::is_regular_file(output) || line.empty()) std::abort();
        const tavrel::engine::MovieInfo written = tavrel::engine::read_movie(output);
        if (written.start_timecode != request) std::abort();
        if (std::filesystem::file_size(output) <= size) std::abort();
        if (progress.str().empty() || !progress.str().ends_with("progress=0.9\n")) std::abort();
    } catch (const tavrel::engine::EngineError&) {
        if (std::filesystem::exists(output)) std::abort();
    }
    return 0;
}
