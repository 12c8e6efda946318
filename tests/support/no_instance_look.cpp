// Preloaded into a program of the build by tests: every Unix-domain socket
// it makes, and every open of a file whose name ends in ".lock", fail with
// EMFILE, as for a program with no descriptor left for them. Everything
// else (its libraries, fonts, files) opens as usual, so the program starts
// and runs as far as it can without them.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

// True for a path of five or more characters ending in ".lock", so "app.lock" and a bare ".lock"
// are both refused. A null path counts as length zero and is never refused.
bool refused(const char* path)
{
    const size_t n = path ? std::strlen(path) : 0;
    return n >= 5 && std::strcmp(path + n - 5, ".lock") == 0;
}

// The mode an open passes on: given only when the open may make a file.
mode_t modeOf(int flags, va_list args)
{
    // O_TMPFILE includes the directory bit, so the whole mask is compared. Testing any shared bit
    // would read a mode that was never passed on every O_DIRECTORY open.
    const bool makes = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    // mode_t is promoted when passed through varargs, so it is read back as unsigned.
    return makes ? mode_t(va_arg(args, unsigned)) : 0;
}

// RTLD_NEXT finds the definition this library shadows, normally the C library's.
template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int socket(int domain, int type, int protocol)
{
    // The real function is looked up once, on the first call, through the function-local static.
    static const auto real = next<int (*)(int, int, int)>("socket");
    // Every AF_UNIX socket fails before the real call, so no descriptor is made; every other
    // domain passes through unchanged.
    if (domain == AF_UNIX) {
        errno = EMFILE;
        return -1;
    }
    return real(domain, type, protocol);
}

// Defines a replacement for an open-style function. The optional mode is read out of the variadic
// list before the path check, so it can be handed to the real function as a plain argument, as 0
// when the flags take none.
#define KIVO_REFUSING_OPEN(name)                                                                                       \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static const auto real = next<int (*)(const char*, int, ...)>(#name);                                          \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        if (refused(path)) {                                                                                           \
            errno = EMFILE;                                                                                            \
            return -1;                                                                                                 \
        }                                                                                                              \
        return real(path, flags, mode);                                                                                \
    }

// The same for the openat family. The directory descriptor is passed through untouched and only
// the name is tested, so a relative name ending in ".lock" is refused whatever directory it is
// relative to.
#define KIVO_REFUSING_OPENAT(name)                                                                                     \
    int name(int dir, const char* path, int flags, ...)                                                                \
    {                                                                                                                  \
        static const auto real = next<int (*)(int, const char*, int, ...)>(#name);                                     \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        if (refused(path)) {                                                                                           \
            errno = EMFILE;                                                                                            \
            return -1;                                                                                                 \
        }                                                                                                              \
        return real(dir, path, flags, mode);                                                                           \
    }

// The plain and the 64-bit entry points are both replaced, since a program built for large files
// may call either name.
KIVO_REFUSING_OPEN(open)
KIVO_REFUSING_OPEN(open64)
KIVO_REFUSING_OPENAT(openat)
KIVO_REFUSING_OPENAT(openat64)

} // extern "C"
