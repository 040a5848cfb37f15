#pragma once

#include <csignal>
#include <sys/resource.h>

namespace qvtest
{
/** Makes every write beyond a file size fail with EFBIG, as a full disk does; works as root too,
    where a read-only folder would not stop anything. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t maxBytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit { maxBytes, previous.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace qvtest
