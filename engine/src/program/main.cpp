#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "created_output.hpp"
#include "engine_main.hpp"
#include "standard_descriptors.hpp"

int main(int argc, char** argv) {
    if (!tavrel::engine::reserve_standard_descriptors()) return 1;
    // A reader that went away must not kill a write half-way and leave a partial OUTPUT
    // behind: a closed pipe is a failed write, as on systems without this signal.
    std::signal(SIGPIPE, SIG_IGN);
    tavrel::engine::install_interrupt_cleanup();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv, argv + argc);
    return tavrel::engine::engine_main(args, std::cout, std::cerr);
}
