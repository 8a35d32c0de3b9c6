/*
 * Dispatches the command named in the arguments and maps its result to an exit code. Each command
 * yields one line, which must reach out completely before 0 is returned; EngineErrors from the
 * command or from printing meet in one handler that writes the message to err and returns 1. For
 * write, the created output is kept only after its line has been printed.
 */
#include "engine_main.hpp"

#include <cerrno>

#include "created_output.hpp"
#include "engine_error.hpp"
#include "movie_reader.hpp"
#include "platform_file.hpp"
#include "probe_report.hpp"
#include "timecode_writer.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"

namespace tavrel::engine {
namespace {

int fail_with(std::ostream& err, std::string_view message) {
    err << message << '\n' << std::flush;
    return 1;
}

// The command's one standard-output line. A line that does not reach its reader whole
// (a full disk, a closed pipe) fails the command instead of ending it with exit code 0.
void print_line(std::ostream& out, std::string_view line) {
    // Cleared so that an older failure is not reported as the cause of this one.
    errno = 0;
    out << line << '\n' << std::flush;
    // The flush above pushes out buffered bytes, so a failed write shows in the stream state here
    // and not at exit.
    if (out) return;
    const int error = errno;
    throw EngineError(error != 0 ? os_error_text(error) : "failed to write whole buffer");
}

}  // namespace

int engine_main(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2 || !is_valid_utf8(args[1])) return fail_with(err, usage_text);
    const std::string& command = args[1];
    try {
        if (command == "--version") {
            print_line(out, version_line);
            return 0;
        }
        if (command == "probe") {
            if (args.size() != 3) return fail_with(err, usage_text);
            const MovieInfo movie = read_movie(args[2]);
            print_line(out, build_probe_json(movie));
            return 0;
        }
        if (command == "write") {
            if (args.size() != 5) return fail_with(err, usage_text);
            if (!is_valid_utf8(args[4])) return fail_with(err, "Invalid timecode string");
            const std::string line = write_timecode_copy(args[2], args[3], args[4], err);
            try {
                print_line(out, line);
            } catch (const EngineError&) {
                // A failed write leaves no OUTPUT.
                remove_created_output();
                // Passes the original error to the outer handler, which prints its message.
                throw;
            }
            keep_created_output();
            return 0;
        }
    } catch (const EngineError& error) {
        return fail_with(err, error.message());
    }
    return fail_with(err, usage_text);
}

}  // namespace tavrel::engine
