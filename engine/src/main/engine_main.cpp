/*
 * Picks one of three commands from the argument vector, runs it and turns the outcome into an exit
 * code: 0 after one line on out, 1 after a message on err. Argument counts are checked before a
 * command starts. An EngineError thrown by a command is caught here and becomes the message; other
 * exception types pass on to the caller.
 */
#include "engine_main.hpp"

#include "command_line.hpp"
#include "engine_error.hpp"
#include "movie_reader.hpp"
#include "probe_report.hpp"
#include "timecode_writer.hpp"

namespace tavrel::engine {
namespace {

int fail_with(std::ostream& err, std::string_view message) {
    err << message << '\n' << std::flush;
    return 1;
}

}  // namespace

int engine_main(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // Element 0 is the program path, so the command sits at index 1.
    if (args.size() < 2 || !is_valid_utf8(args[1])) return fail_with(err, usage_text);
    const std::string& command = args[1];
    try {
        if (command == "--version") {
            out << version_line << '\n' << std::flush;
            return 0;
        }
        if (command == "probe") {
            if (args.size() != 3) return fail_with(err, usage_text);
            const MovieInfo movie = read_movie(args[2]);
            const std::string line = build_probe_json(movie);
            out << line << '\n' << std::flush;
            return 0;
        }
        if (command == "write") {
            if (args.size() != 5) return fail_with(err, usage_text);
            if (!is_valid_utf8(args[4])) return fail_with(err, "Invalid timecode string");
            const std::string line = write_timecode_copy(args[2], args[3], args[4], err);
            out << line << '\n' << std::flush;
            return 0;
        }
    } catch (const EngineError& error) {
        return fail_with(err, error.message());
    }
    return fail_with(err, usage_text);
}

}  // namespace tavrel::engine
