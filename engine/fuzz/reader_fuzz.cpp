// Arbitrary bytes as a movie file: the reader must refuse with an EngineError or accept,
// and every accepted movie must have a probe report. Anything else is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine_error.hpp"
#include "movie_reader.hpp"
#include "probe_report.hpp"

namespace {

// One in-memory file for the whole run, rewritten for each input.
int movie_fd() {
    static const int fd = [] {
        const int created = ::memfd_create("tavrel-reader-fuzz", 0);
        if (created < 0) std::abort();
        return created;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = movie_fd();
    if (::ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (written <= 0) std::abort();
        done += static_cast<std::size_t>(written);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const tavrel::engine::MovieInfo movie = tavrel::engine::read_movie(path);
        const std::string line = tavrel::engine::build_probe_json(movie);
        if (line.empty() || line.front() != '{' || line.back() != '}') std::abort();
    } catch (const tavrel::engine::EngineError&) {
    }
    return 0;
}
