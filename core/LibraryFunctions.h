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
} // namespace qv
