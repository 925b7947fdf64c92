// Preloaded into an updater under test to stand for a file system that cannot make files
// without a name (FAT, many network file systems): open with O_TMPFILE fails with
// EOPNOTSUPP. Each refusal appends a line to the file VASKOR_NO_UNNAMED_FILES names, so a
// test can see that the other way was taken. Only a program named "updater" is affected.

// Both names are defined here, so the headers must not make one stand for the other.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
typedef int (*OpenFunction)(const char*, int, ...);

bool Refused(int flags)
{
    const char* record = std::getenv("VASKOR_NO_UNNAMED_FILES");
    if ((flags & O_TMPFILE) != O_TMPFILE || record == nullptr ||
        std::strcmp(program_invocation_short_name, "updater") != 0)
        return false;
    if (FILE* out = std::fopen(record, "a"))
    {
        std::fputs("refused\n", out);
        std::fclose(out);
    }
    errno = EOPNOTSUPP;
    return true;
}
} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    if (Refused(flags))
        return -1;
    static const OpenFunction real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    return real(path, flags, mode);
}

// The same function under the name that large-file builds call.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
