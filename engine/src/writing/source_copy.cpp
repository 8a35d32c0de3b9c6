/*
 * Moves the source's bytes through a CopyChannel and reports how far it got.
 * check_source_unchanged belongs after copy_source, because the loop notices a source that ends
 * early but not one rewritten in place.
 */
#include "source_copy.hpp"

#include <algorithm>
#include <charconv>

#include "engine_error.hpp"

namespace tavrel::engine {

std::size_t FileCopyChannel::transfer(std::uint64_t offset, std::size_t length) {
    Result<std::size_t> count = copier_.copy_step(offset, length);
    if (!count) throw EngineError(count.error());
    return count.value();
}

std::string progress_line(unsigned percent_of_hundred) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, percent_of_hundred / 100.0,
                                      std::chars_format::fixed);
    return "progress=" + std::string(digits, result.ptr) + "\n";
}

void copy_source(CopyChannel& channel, std::uint64_t size, std::ostream& progress) {
    __extension__ using wide = unsigned __int128;  // copied * 90 must not wrap
    std::uint64_t copied = 0;
    std::uint64_t last = 0;
    while (copied < size) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, copy_step_size));
        const std::size_t count = channel.transfer(copied, step);
        if (count == 0) throw EngineError(source_changed_message);
        // A transfer may move less than was asked, so the next step starts from what really
        // arrived.
        copied += count;
        // Copying fills the first 90 hundredths of the progress. A 10 MiB source in full steps
        // prints 0.36, 0.72 and 0.9; a step that leaves the value unchanged prints nothing.
        const auto percent = static_cast<std::uint64_t>(wide{copied} * 90 / size);
        if (percent != last) {
            progress << progress_line(static_cast<unsigned>(percent)) << std::flush;
            last = percent;
        }
    }
}

void check_source_unchanged(const File& source, const FileStamp& before) {
    if (source.stamp() != before) throw EngineError(source_changed_message);
}

}  // namespace tavrel::engine
