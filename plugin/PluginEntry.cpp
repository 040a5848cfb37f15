#include "plugin/PluginProcessor.h"

#if JucePlugin_Build_Standalone
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

 #include <cerrno>
 #include <chrono>
 #include <condition_variable>
 #include <csignal>
 #include <fcntl.h>
 #include <mutex>
 #include <semaphore.h>
 #include <sys/prctl.h>
 #include <thread>
 #include <unistd.h>

namespace
{
int quitPipe[2] = {-1, -1};

/** How long the message thread has to take a quit request before the process ends anyway. */
constexpr int quitGraceSeconds = 3;

sem_t quitRequested;
volatile sig_atomic_t quitSignal = 0;

/** Never destroyed: the watch may wait on it while the process exits. */
struct QuitTaken
{
    std::mutex lock;
    std::condition_variable changed;
    bool taken = false;
};

QuitTaken& quitTaken()
{
    static auto* taken = new QuitTaken();
    return *taken;
}

void askToQuit (int number)
{
    const auto savedErrno = errno;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], "q", 1);

    if (quitSignal == 0)
    {
        quitSignal = number;
        ::sem_post (&quitRequested);
    }

    errno = savedErrno;
}

void quitAsAsked (int fd)
{
    char drained[16];

    while (::read (fd, drained, sizeof (drained)) > 0)
        continue; // signals that came together ask once

    {
        auto& state = quitTaken();
        const std::lock_guard<std::mutex> guard (state.lock);
        state.taken = true;
    }

    quitTaken().changed.notify_all();

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

/** The message thread can be stuck in a call that never returns (a blocking open of a busy sound
    card, restarted after the signal): then the quit request would wait for good. The process ends
    then as the signal would have ended it; a message thread that cannot take the request could not
    save the state on the way out either. */
void endWhenQuitIsNotTaken()
{
    ::prctl (PR_SET_NAME, "QV Quit Watch", 0, 0, 0);

    while (::sem_wait (&quitRequested) != 0)
        continue; // interrupted by a signal

    auto& state = quitTaken();

    {
        std::unique_lock<std::mutex> guard (state.lock);

        if (state.changed.wait_for (guard, std::chrono::seconds (quitGraceSeconds), [&state] { return state.taken; }))
            return;
    }

    const int number = quitSignal;
    ::signal (number, SIG_DFL);
    ::raise (number);
    ::_exit (128 + number);
}

/** A session logout sends SIGTERM, a terminal's Ctrl+C SIGINT: either quits as closing the window
    does, the state saved and the pending keyring writes made, instead of ending the process where
    it stands (JUCE's own SIGINT handler quits without saving). The handler only wakes the message
    thread, which asks the application to quit, and the watch that ends the process when the
    message thread does not take the request in time. */
void quitOnSignals()
{
    if (quitPipe[0] >= 0 || ::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], quitAsAsked);

    ::sem_init (&quitRequested, 0, 0);
    std::thread (endWhenQuitIsNotTaken).detach();

    struct sigaction action = {};
    action.sa_handler = askToQuit;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    // Replaces JUCE's SIGINT handler, set up with the message manager before this runs.
    for (const auto number : {SIGTERM, SIGINT})
        ::sigaction (number, &action, nullptr);
}
} // namespace
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
   #if JucePlugin_Build_Standalone
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
    {
        quitOnSignals();

        // The standalone wrapper mutes its input by default against feedback, which would leave the
        // capture with silence. The processor never passes its input to the output there, so the
        // input can be heard by the capture safely. The window exists only after this returns.
        juce::MessageManager::callAsync ([]
        {
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
                holder->getMuteInputValue().setValue (false);
        });
    }
   #endif

    return new QuavrelProcessor();
}
