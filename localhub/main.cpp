/*
 * Runs the hub server as a command-line process: reads the options, starts the server, prints its
 * two URLs on stdout and sleeps until SIGINT or SIGTERM, then stops it. Bad arguments and a failed
 * start both exit with 2.
 */
#include "localhub/HubServer.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace
{
void usage()
{
    std::fprintf (stderr, "usage: localhub --port N --storage-port N --seed FILE --data DIR [--bind 127.0.0.1]\n");
}

bool readPort (const char* text, int& port)
{
    char* end = nullptr;
    const auto value = std::strtol (text, &end, 10);

    // Rejects empty text and trailing characters, so "80x" fails; port is written only on success.
    // 0 passes, which is why main tracks given ports with flags.
    if (end == text || *end != '\0' || value < 0 || value > 65535)
        return false;

    port = (int) value;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    qv::localhub::HubOptions options;
    bool havePort = false, haveStoragePort = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;

        if (value == nullptr)
        {
            usage();
            return 2;
        }

        if (arg == "--port" && readPort (value, options.hubPort)) havePort = true;
        else if (arg == "--storage-port" && readPort (value, options.storagePort)) haveStoragePort = true;
        else if (arg == "--seed") options.seedFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--data") options.dataFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--bind") options.bindAddress = value;
        else
        {
            usage();
            return 2;
        }

        // Skips the value just used; options come strictly in pairs.
        ++i;
    }

    if (! havePort || ! haveStoragePort || options.seedFile == juce::File() || options.dataFolder == juce::File())
    {
        usage();
        return 2;
    }

    // Signals are taken by one waiting thread; every other thread keeps them blocked.
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    // Must come before the server is built: threads inherit the mask of the thread that creates
    // them.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    // Otherwise writing to a connection the client has closed could end the process.
    std::signal (SIGPIPE, SIG_IGN);

    qv::localhub::HubServer server (options);
    juce::String error;

    if (! server.start (error))
    {
        std::fprintf (stderr, "localhub: %s\n", error.toRawUTF8());
        return 2;
    }

    std::printf ("hub %s\nstorage %s\n", server.hubUrl().toRawUTF8(), server.storageUrl().toRawUTF8());
    // A piped stdout is buffered, so a reader waiting for the URLs would get nothing while sigwait
    // blocks.
    std::fflush (stdout);

    int received = 0;
    sigwait (&signals, &received);
    std::fprintf (stderr, "localhub: stopping (signal %d)\n", received);
    server.stop();
    return 0;
}
