#pragma once
// The shell's page primitives script and its hash source, embedded when the program is built.
#include <string_view>

namespace tavrel::desktop::config {

extern const std::string_view page_primitives_script;
extern const std::string_view page_primitives_hash;  // "'sha256-<base64>'"

}  // namespace tavrel::desktop::config
