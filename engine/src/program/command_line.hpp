#pragma once
// Command-line rules of the engine that do not depend on the platform's argument passing.
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::engine {

// Splits a Windows process command line the way the Microsoft C run-time does.
// Linux passes an argument vector, so only a Windows build calls this at run time.
// An empty command line yields the program's own path as the only argument.
std::vector<std::u16string> split_command_line(std::u16string_view command_line, std::u16string_view own_path);

}  // namespace tavrel::engine
