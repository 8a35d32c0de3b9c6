// Runs a program as on a file system without unnamed files: every open that asks for one
// (O_TMPFILE) is refused with EOPNOTSUPP, as such file systems refuse it. The write tests start
// the engine through it to follow the engine's other way of making OUTPUT, under its name.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
constexpr unsigned this_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_architecture = AUDIT_ARCH_AARCH64;
#else
#error "unknown architecture"
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Usage: without-unnamed-files PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // The flag bit that asks for an unnamed file; O_TMPFILE also carries O_DIRECTORY.
    constexpr unsigned unnamed_file_flag = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_architecture, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        // openat(folder, path, flags): the low half of argument 2 (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamed_file_flag, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("without-unnamed-files: seccomp");
        return 2;
    }
    ::execv(argv[1], argv + 1);
    std::perror("without-unnamed-files: exec");
    return 2;
}
