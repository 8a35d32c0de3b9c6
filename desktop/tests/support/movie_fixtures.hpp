#pragma once
// Fixtures for the import, engine client and batch tests: small movies made by ffmpeg,
// scripted stand-in engines, and checks on what is left behind. Temporary folders come
// from the shared test helpers (tests/common).
#include "core/backend.hpp"
#include "test_shell.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop::test {

// A short H.264 movie (64x36, 25 fps, 0.4 s) made by ffmpeg; cached per process and
// copied, so every test gets a file of its own. `with_audio` adds an AAC track.
void make_movie(const std::filesystem::path& path, bool with_audio = false);

// Appends a top-level "free" atom of `bytes` zero bytes: a movie the engine copies
// byte for byte, so its write takes as long as the file is large.
void pad_with_free_atom(const std::filesystem::path& path, std::uint64_t bytes);

// Writes an executable bash script (a stand-in engine) with the given body.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body);

// Names of the files below `folder` (recursively) that start with ".tavrel-" but are
// not ".tavrel-backup-" files.
std::vector<std::string> temporary_outputs_below(const std::filesystem::path& folder);

// Child processes of this process (or of `parent`) whose executable name is `name` (zombies included).
std::vector<int> child_processes_named(const std::string& name);
std::vector<int> child_processes_named(const std::string& name, int parent);

// Whether `folder` lies on a file system of this machine only, where hidden outputs left behind
// are cleared away.
bool folder_on_local_file_system(const std::filesystem::path& folder);

// Polls `done` every 10 ms until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit);

// True once process `pid` has ended: gone, or a zombie waiting for its new parent.
bool process_ended(int pid);

// The engine's probe line of a file, parsed; throws when the probe fails.
std::string probe_line(const std::filesystem::path& movie);

// A test shell with one Backend registered, whose engine is `engine`.
struct Core {
    explicit Core(const std::filesystem::path& engine);
    std::shared_ptr<TestShell> shell;
    std::shared_ptr<Backend> backend;

    Answer import(const std::vector<std::filesystem::path>& paths, bool recursive = true);
    Answer process(const nlohmann::json& ids, const nlohmann::json& options, const nlohmann::json& timecodes);
    // The "progress" payloads sent so far.
    std::vector<nlohmann::json> progress_events();
    // Waits (polling) until some progress payload satisfies `match`; false after `limit`.
    bool wait_for_progress(const std::function<bool(const nlohmann::json&)>& match,
                           std::chrono::milliseconds limit = std::chrono::seconds(30));
};

}  // namespace tavrel::desktop::test
