#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform_file.hpp"
#include "source_copy.hpp"

namespace tavrel::engine {

// Writes a verified copy of input with a new timecode track; progress lines go to
// `progress`. Returns the probe line of the verified output (no line feed). Output is
// either complete and verified or does not exist.
std::string write_timecode_copy(const std::filesystem::path& input, const std::filesystem::path& output,
                                std::string_view timecode, std::ostream& progress);

// The same with the copy going through a channel of the caller's making (tests use it
// to change the source while it is being copied).
using CopyChannelFactory = std::function<std::unique_ptr<CopyChannel>(const File& source, const File& output)>;
std::string write_timecode_copy(const std::filesystem::path& input, const std::filesystem::path& output,
                                std::string_view timecode, std::ostream& progress,
                                const CopyChannelFactory& make_channel);

}  // namespace tavrel::engine
