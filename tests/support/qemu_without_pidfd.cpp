// Preloaded into the arm64 tests when they run under a qemu-user older than 8.0, which
// passes waitid(P_PIDFD) through to the kernel but refuses clone(CLONE_PIDFD): Qt sees the
// first, takes the second for granted, and every QProcess then fails to start. Saying that
// the kernel has no pidfd waits makes Qt start processes the older way, which qemu can do.
// Everything else goes to the C library's own syscall().

#include <dlfcn.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

// The processes a test starts are given this library by qemu (QEMU_SET_ENV, which they
// inherit); left in the environment, it would also reach the build machine's programs they
// start, and each would complain that it cannot load it.
__attribute__((constructor)) static void keepToThisProcess() { ::unsetenv("LD_PRELOAD"); }

extern "C" long syscall(long number, ...) {
    std::va_list list;
    va_start(list, number);
    long arguments[6];
    for (long& argument : arguments) argument = va_arg(list, long);
    va_end(list);
    constexpr long kPidfd = 3;  // P_PIDFD
    if (number == SYS_waitid && arguments[0] == kPidfd) {
        errno = EINVAL;
        return -1;
    }
    using Syscall = long (*)(long, ...);
    static const auto real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    return real(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}
