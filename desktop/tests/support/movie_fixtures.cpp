/*
 * Makes small movies and scripts for tests, drives the core through a test shell, and reads /proc
 * to see which processes are left. A movie is encoded once per variant, with or without sound, and
 * then copied out of a process-wide cache guarded by a mutex. Commands go through the shell, and
 * their progress is read back from the events it recorded. Failed tool runs throw, while the waits
 * report a timeout as false.
 */
#include "movie_fixtures.hpp"

#include "core/settings.hpp"
#include "common/unique_fd.hpp"
#include "platform/ownership.hpp"
#include "platform/process.hpp"

#include <thread>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tavrel::desktop::test {

namespace fs = std::filesystem;

namespace {

// A run that gave no result and one that ended with a nonzero code both throw, the second with the
// program's error output, so callers see only the output of a successful run.
std::string run_or_throw(const std::vector<std::string>& argv) {
    auto run = platform::run_captured(argv);
    if (!run) throw std::runtime_error(argv[0] + ": " + run.error());
    const platform::CapturedRun& done = run.value();
    if (done.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + done.err);
    return done.out;
}

const fs::path& cached_movie(bool with_audio) {
    static std::mutex mutex;
    static fs::path cache[2];
    static TempDir* folder = nullptr;
    // Held while ffmpeg runs, so a second thread waits for the finished file instead of encoding
    // to the same target.
    std::lock_guard lock(mutex);
    fs::path& slot = cache[with_audio ? 1 : 0];
    if (slot.empty()) {
        if (folder == nullptr) folder = new TempDir();  // kept for the whole test run
        const fs::path target = *folder / (with_audio ? "av.mov" : "v.mov");
        std::vector<std::string> argv{"/usr/bin/ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc2=s=64x36:r=25:d=0.4"};
        if (with_audio) {
            for (const char* arg : {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.4", "-c:a",
                                    "aac", "-shortest"})
                argv.emplace_back(arg);
        }
        for (const char* arg : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) argv.emplace_back(arg);
        argv.push_back(target.string());
        run_or_throw(argv);
        // Set only after ffmpeg has succeeded: a throw above leaves the slot empty and the next
        // call encodes again.
        slot = target;
    }
    return slot;
}

}  // namespace

void make_movie(const fs::path& path, bool with_audio) {
    fs::copy_file(cached_movie(with_audio), path, fs::copy_options::overwrite_existing);
}

void pad_with_free_atom(const fs::path& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    // The atom's size counts its own 16 header bytes: 100 bytes of padding give 116, stored
    // big-endian as seven zero bytes and 0x74. The leading 32-bit value 1 says that the real size
    // follows the type.
    const std::uint64_t size = bytes + 16;
    // A 64-bit size header, so any padding fits.
    const unsigned char header[16] = {0, 0, 0, 1, 'f', 'r', 'e', 'e',
                                      static_cast<unsigned char>(size >> 56), static_cast<unsigned char>(size >> 48),
                                      static_cast<unsigned char>(size >> 40), static_cast<unsigned char>(size >> 32),
                                      static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                                      static_cast<unsigned char>(size >> 8),  static_cast<unsigned char>(size)};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    const std::string zeros(1 << 20, '\0');
    for (std::uint64_t left = bytes; left > 0;) {
        // At most 1 MiB at a time, so memory use does not grow with the padding: 2.5 MiB goes out
        // as 1, 1 and 0.5.
        const std::uint64_t step = std::min<std::uint64_t>(left, zeros.size());
        out.write(zeros.data(), static_cast<std::streamsize>(step));
        left -= step;
    }
    if (!out) throw std::runtime_error("cannot pad " + path.string());
}

fs::path write_script(const fs::path& path, const std::string& body) {
    // write_text closes the file before it returns; Linux refuses to execute a file still open for
    // writing.
    write_text(path, "#!/bin/bash\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

std::vector<std::string> temporary_outputs_below(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only there, which makes rfind a prefix
        // test.
        if (name.rfind(".tavrel-", 0) == 0 && name.rfind(".tavrel-backup-", 0) != 0) found.push_back(name);
    }
    return found;
}

std::vector<int> child_processes_named(const std::string& name) { return child_processes_named(name, ::getpid()); }

std::vector<int> child_processes_named(const std::string& name, int parent_pid) {
    std::vector<int> found;
    const std::string parent = std::to_string(parent_pid);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and the read, so an unreadable entry is skipped.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: comm may hold blanks, so split at the last ')'.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        // Linux cuts comm to 15 bytes, so the name is cut too; longer names that share their first
        // 15 characters are not told apart.
        if (ppid == parent && comm == name.substr(0, 15)) found.push_back(std::stoi(pid));
    }
    return found;
}

bool folder_on_local_file_system(const fs::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return platform::on_local_file_system(fd.get());
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Tested after done(), so a limit of zero still gets one check, and the last check comes
        // after the final sleep.
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool process_ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t close = text.rfind(')');
    // In "7 (x) Z 1" the ')' is at index 4 and the state at 6.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

std::string probe_line(const fs::path& movie) {
    return run_or_throw({engine_path().string(), "probe", movie.string()});
}

Core::Core(const fs::path& engine) : shell(TestShell::create()) {
    backend = std::make_shared<Backend>(engine, fs::temp_directory_path() / "tavrel-unused-data", sanitize_settings(nullptr));
    shell->state().manage(backend);
}

Answer Core::import(const std::vector<fs::path>& paths, bool recursive) {
    // Made an array outright, since a default json value is null and would stay so for an empty
    // path list.
    nlohmann::json list = nlohmann::json::array();
    for (const fs::path& path : paths) list.push_back(path.string());
    return shell->invoke("import_movies", {{"paths", list}, {"recursive", recursive}});
}

Answer Core::process(const nlohmann::json& ids, const nlohmann::json& options, const nlohmann::json& timecodes) {
    return shell->invoke("process_movies", {{"ids", ids}, {"options", options}, {"timecodes", timecodes}});
}

std::vector<nlohmann::json> Core::progress_events() {
    std::vector<nlohmann::json> payloads;
    for (const Event& event : shell->events()) {
        if (event.name == "progress") payloads.push_back(event.payload);
    }
    return payloads;
}

bool Core::wait_for_progress(const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Each round looks at all events from the start, so a payload sent before the call counts too.
    // Unlike in wait_until, a limit of zero returns false without a look.
    while (std::chrono::steady_clock::now() < end) {
        for (const nlohmann::json& payload : progress_events()) {
            if (match(payload)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace tavrel::desktop::test
