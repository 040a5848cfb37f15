#pragma once

#include <dlfcn.h>

namespace qv
{
/** Fills a table of functions from a shared library opened by its versioned soname, for libraries
    that are loaded only when first needed. The library is never closed: its threads and caches
    live as long as the process. */
class LibraryFunctions
{
public:
    explicit LibraryFunctions (const char* soname) : handle (::dlopen (soname, RTLD_NOW | RTLD_LOCAL)) {}

    template <typename Function> void resolve (Function& slot, const char* name)
    {
        slot = handle != nullptr ? reinterpret_cast<Function> (::dlsym (handle, name)) : nullptr;
        complete = complete && slot != nullptr;
    }

    /** True when the library opened and every function asked for was found. */
    bool isComplete() const noexcept { return handle != nullptr && complete; }

private:
    void* handle;
    bool complete = true;
};

/** Keeps the module that holds our code mapped for the rest of the process: a host may unload
    the plug-in once its last processor is gone, while a thread of ours still runs code in it. */
inline void keepThisModuleLoaded()
{
    Dl_info info{};

    if (::dladdr (reinterpret_cast<void*> (&keepThisModuleLoaded), &info) == 0 || info.dli_fname == nullptr)
        return;

    // Marks the loaded module as never to be unloaded; the reference taken here goes back, the mark stays.
    if (auto* handle = ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
        ::dlclose (handle);
}
} // namespace qv
