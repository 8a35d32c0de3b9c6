#pragma once
// The web process's heap, set through the environment it is started with.
#include <optional>
#include <string>

namespace tavrel::desktop::shell {

// The glibc tunables the web process starts with: the ones given (GLIBC_TUNABLES) and a large top
// pad, unless they set one themselves.
std::string web_process_tunables(const std::optional<std::string>& given);

// Sets them for every process started from now on; call before any other thread runs.
void keep_web_process_heap();

}  // namespace tavrel::desktop::shell
