#include "tests/service/StalledNameLookup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <netdb.h>

namespace
{
struct Gate
{
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    std::atomic<int> waiting{0};

    static Gate& get()
    {
        // Never destroyed: a lookup may still wait in it while the process exits.
        static auto* const gate = new Gate();
        return *gate;
    }
};

using LookupFunction = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
} // namespace

// Stands in for the C library's lookup for the whole test binary; libcurl's resolver threads call it.
extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    static const auto next = reinterpret_cast<LookupFunction> (::dlsym (RTLD_NEXT, "getaddrinfo"));

    if (node == nullptr || std::strcmp (node, qvtest::StalledNameLookup::host().toRawUTF8()) != 0)
        return next (node, service, hints, result);

    auto& gate = Gate::get();
    std::unique_lock<std::mutex> guard (gate.lock);
    ++gate.waiting;
    gate.changed.wait_for (guard, std::chrono::seconds (30), [&gate] { return !gate.held; });
    --gate.waiting;
    return EAI_NONAME;
}

namespace qvtest
{
StalledNameLookup::StalledNameLookup()
{
    auto& gate = Gate::get();
    const std::lock_guard<std::mutex> guard (gate.lock);
    gate.held = true;
}

StalledNameLookup::~StalledNameLookup() { release(); }

void StalledNameLookup::release()
{
    auto& gate = Gate::get();

    {
        const std::lock_guard<std::mutex> guard (gate.lock);
        gate.held = false;
    }

    gate.changed.notify_all();
}

int StalledNameLookup::lookupsWaiting() const { return Gate::get().waiting.load(); }
} // namespace qvtest
