// Drives the desktop core directly: imports a folder of movies and runs one copy-mode
// batch, printing wall-clock figures. Built with the project; import_bench.sh runs it.
#include "core/backend.hpp"
#include "core/batch.hpp"
#include "core/import.hpp"
#include "core/settings.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace tavrel;
using namespace tavrel::desktop;

// Exits with 2 on a wrong argument count and 1 when a step fails. The folder import and the batch
// are timed; the import of the single large movie between them is not.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ENGINE MOVIE_FOLDER LARGE_MOVIE\n", argv[0]);
        return 2;
    }
    // Default settings are passed in directly, where setup_backend would load the stored ones.
    auto backend = std::make_shared<Backend>(argv[1], "/nonexistent", Settings{});

    auto start = std::chrono::steady_clock::now();
    Result<ImportResult> imported = import_worker(backend, {argv[2]}, true);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!imported) {
        std::fprintf(stderr, "import failed: %s\n", imported.error().c_str());
        return 1;
    }
    // Only imported files count towards the rate; entries in errors are reported apart, though the
    // time spent on them is included.
    const std::size_t count = imported.value().files.size();
    std::printf("import: %zu movies, %zu errors, %.3f s, %.1f movies/s\n", count, imported.value().errors.size(),
                seconds, count / seconds);

    Result<ImportResult> large = import_worker(backend, {argv[3]}, false);
    // The failure test comes first because a failed result has no value to read. Exactly one file
    // is required, as files[0] supplies the id for the batch.
    if (!large || large.value().files.size() != 1) {
        std::fprintf(stderr, "large movie import failed\n");
        return 1;
    }
    const std::string id = large.value().files[0].id;
    start = std::chrono::steady_clock::now();
    // No shell takes part, so the handle is null; the number still comes from
    // accept_batch_request, as for a batch the page starts.
    Result<BatchReply> reply = batch_worker(nullptr, backend, accept_batch_request(*backend), {id}, nlohmann::json{{"copy", true}, {"retain", false}},
                                            TimecodeMap{{id, "01:00:00:00"}});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!reply || !reply.value().results[0].written) {
        std::fprintf(stderr, "batch failed: %s\n", reply ? reply.value().results[0].error.c_str() : reply.error().c_str());
        return 1;
    }
    std::printf("batch: %s, %.3f s\n", reply.value().results[0].written->output.c_str(), seconds);
    return 0;
}
