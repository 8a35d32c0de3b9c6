/*
 * Starts a program and leaves the waiting to a detached thread, so the caller gets only the result
 * of the start; separately, it turns a path into a file URI.
 */
#include "platform/launch.hpp"

#include "common/os_error.hpp"
#include "platform/process.hpp"

#include <cerrno>
#include <sys/wait.h>
#include <system_error>
#include <thread>

namespace tavrel::desktop::platform {

// on_exit runs on the waiting thread, not the caller's, and possibly after the caller has
// returned, so whatever it captures must still be alive then.
Status start_detached(const std::vector<std::string>& argv, std::function<void(bool succeeded)> on_exit) {
    pid_t child = 0;
    if (Status started = spawn_program(child, argv, true); !started) return started;

    try {
        std::thread([child, on_exit = std::move(on_exit)] {
            int status = 0;
            pid_t waited;
            do {
                waited = ::waitpid(child, &status, 0);
            } while (waited < 0 && errno == EINTR);
            if (on_exit) on_exit(waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it: the started program still runs; only its exit goes unnoticed.
    }
    return success();
}

std::string file_uri(const std::filesystem::path& absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : absolute_path.native()) {
        // Plain char may be signed; a negative value would make the shift below index outside the
        // digits.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            uri += c;
        } else {
            // A space (0x20) becomes %20, and a two-byte character such as C3 A9 becomes %C3%A9.
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    return uri;
}

}  // namespace tavrel::desktop::platform
