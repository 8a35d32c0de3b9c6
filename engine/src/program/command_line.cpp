/*
 * Splits one UTF-16 command line into arguments in a single pass from left to right. The program
 * name comes first under simpler rules; the remaining text is then read with backslash escapes and
 * quoting. Blanks end an argument only outside quotes.
 */
#include "command_line.hpp"

namespace tavrel::engine {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line, std::u16string_view own_path) {
    std::vector<std::u16string> args;
    if (line.empty()) {
        args.emplace_back(own_path);
        return args;
    }

    // The program name: quotes toggle and are dropped, backslashes are literal.
    std::size_t i = 0;
    std::u16string program;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (is_blank(c) && !quoted) {
            break;
        } else {
            program.push_back(c);
        }
    }
    // Added even when empty, so a line that starts with a blank still has a program name at index
    // 0.
    args.push_back(std::move(program));
    while (i < line.size() && is_blank(line[i])) ++i;

    std::u16string current;
    bool have_argument = false;  // an argument has begun (so "" yields an empty one)
    quoted = false;
    while (i < line.size()) {
        const char16_t c = line[i];
        if (c == u'\\') {
            std::size_t run = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++run;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                // Backslashes before a quote count in pairs. Three and a quote give one backslash
                // and a literal quote; two and a quote give one backslash, and the quote then
                // opens or closes quoting.
                current.append(run / 2, u'\\');
                if (run % 2 == 1) {
                    current.push_back(u'"');
                    ++i;
                }
                // An even run leaves the quote to switch quoting below.
            } else {
                current.append(run, u'\\');
            }
            have_argument = true;
            continue;
        }
        if (c == u'"') {
            // A doubled quote inside quotes stands for one literal quote and quoting stays on:
            // "a""b" yields a"b.
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                current.push_back(u'"');
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            have_argument = true;
            continue;
        }
        if (is_blank(c) && !quoted) {
            if (have_argument) args.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is emptied before the next
            // argument.
            current.clear();
            have_argument = false;
            ++i;
            continue;
        }
        current.push_back(c);
        have_argument = true;
        ++i;
    }
    // The last argument has no blank after it to end it, and an unclosed quote simply runs to the
    // end of the line.
    if (have_argument || quoted) args.push_back(std::move(current));
    return args;
}

}  // namespace tavrel::engine
