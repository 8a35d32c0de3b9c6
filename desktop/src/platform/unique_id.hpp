#pragma once
// A text no other call in this process returns: names of temporary files, backups and movie ids.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::desktop::platform {

// "<pid>-<nanoseconds since 1970, 100 ns resolution>-<process-wide counter>": never equal twice in one process.
std::string unique_id();

// The process and the time that a unique_id text records; nothing for a text of another form.
struct UniqueIdOrigin {
    std::uint64_t pid = 0;
    std::uint64_t unix_nanoseconds = 0;
};
std::optional<UniqueIdOrigin> unique_id_origin(std::string_view id);

}  // namespace tavrel::desktop::platform
