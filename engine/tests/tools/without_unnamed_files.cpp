// Runs a program as on a file system without unnamed files. The write tests start the engine
// through it to follow the engine's other way of making OUTPUT, under its name.
#include <cstdio>
#include <unistd.h>

#include "unnamed_files_refusal.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Usage: without-unnamed-files PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    if (!tavrel::test::refuse_unnamed_files()) {
        std::perror("without-unnamed-files: seccomp");
        return 2;
    }
    ::execv(argv[1], argv + 1);
    std::perror("without-unnamed-files: exec");
    return 2;
}
