#pragma once
// Operating-system failures read as the system's message followed by " (os error N)".
#include <string>
#include <system_error>

namespace tavrel {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& code);

}  // namespace tavrel
