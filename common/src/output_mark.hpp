#pragma once
// The mark that this program's writers set on a hidden output of theirs before it has a name, and
// take off before it is published: the clearing of outputs left behind removes nothing without
// it. It records when the file was made on clocks that no clock step moves: this machine's boot
// and the monotonic time since that boot began.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr const char* kOutputMarkAttribute = "user.tavrel.output";
// Set to "1" in the engine's environment by the desktop program, the only caller whose hidden
// outputs are cleared away: the engine marks its output only then, never a movie a user writes
// with it.
inline constexpr const char* kMarkOutputVariable = "TAVREL_MARK_OUTPUT";

struct OutputMark {
    std::string boot_id;                      // as the kernel names this boot
    std::uint64_t monotonic_nanoseconds = 0;  // CLOCK_MONOTONIC of that boot
};

// This boot and its monotonic clock now; nothing when the boot cannot be read.
std::optional<OutputMark> output_mark_now();

// "<boot id> <monotonic nanoseconds>", the attribute's value.
std::string output_mark_text(const OutputMark& mark);
// The mark in a value of exactly that form; nothing for any other text.
std::optional<OutputMark> parse_output_mark(std::string_view text);

// Marks the open file as made now. False where it cannot be (no boot id, a file system without
// such attributes): the file is then never cleared away, which costs space only.
bool mark_as_output(int fd) noexcept;
// The engine's caller asked for the mark (kMarkOutputVariable).
bool output_mark_requested() noexcept;
// Takes the mark off the open file, if it has one; a failure is ignored.
void remove_output_mark(int fd) noexcept;
// The file's mark, or nothing when it has none of that form.
std::optional<OutputMark> read_output_mark(int fd);

}  // namespace tavrel
