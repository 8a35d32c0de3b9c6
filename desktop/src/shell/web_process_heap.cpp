#include "shell/web_process_heap.hpp"

#include <cstdlib>
#include <string_view>

namespace tavrel::desktop::shell {

namespace {

// Drawing the blurred page behind a dialog takes about 13 MB of buffers a frame at 1280x940. By
// default glibc gives the top of its heap back to the system after each frame, and faulting it in
// again costs more than the blur (most on virtual machines). With this pad the heap keeps it.
constexpr std::string_view top_pad_name = "glibc.malloc.top_pad";
constexpr std::string_view top_pad = "glibc.malloc.top_pad=67108864";

// Whether the colon-separated name=value list sets the tunable.
bool sets(std::string_view tunables, std::string_view name) {
    while (!tunables.empty()) {
        const std::size_t end = tunables.find(':');
        const std::string_view entry = tunables.substr(0, end);
        if (entry.substr(0, entry.find('=')) == name) return true;
        if (end == std::string_view::npos) break;
        tunables.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

std::string web_process_tunables(const std::optional<std::string>& given) {
    if (!given || given->empty()) return std::string(top_pad);
    if (sets(*given, top_pad_name)) return *given;
    return *given + ":" + std::string(top_pad);
}

void keep_web_process_heap() {
    const char* given = std::getenv("GLIBC_TUNABLES");
    const std::string tunables = web_process_tunables(given ? std::optional<std::string>(given) : std::nullopt);
    ::setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
}

}  // namespace tavrel::desktop::shell
