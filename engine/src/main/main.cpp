/*
 * Copies the process arguments into strings and returns the exit code engine_main computes.
 */
#include <iostream>
#include <string>
#include <vector>

#include "engine_main.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv, argv + argc);
    return tavrel::engine::engine_main(args, std::cout, std::cerr);
}
