// Preloaded into an updater under test so that threads cannot start, as on a machine out of
// processes or memory. VASKOR_FAILING_THREADS names which: "worker" (those the toolkit's
// thread class starts, which is the check worker) or "all". Only a program named "updater"
// is affected, so that the host stand-in which starts it can pass the variable on.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

namespace
{
typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

bool CalledFromToolkitThreads(void* caller)
{
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libwx_base") != nullptr;
}
} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument)
{
    static const CreateFunction real =
        reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* which = std::getenv("VASKOR_FAILING_THREADS");
    if (which != nullptr && std::strcmp(program_invocation_short_name, "updater") == 0 &&
        (std::strcmp(which, "all") == 0 || (std::strcmp(which, "worker") == 0 &&
                                            CalledFromToolkitThreads(__builtin_return_address(0)))))
        return EAGAIN;
    return real(thread, attributes, start, argument);
}
