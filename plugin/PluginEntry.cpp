#include "plugin/PluginProcessor.h"

#if JucePlugin_Build_Standalone
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>

namespace
{
int quitPipe[2] = {-1, -1};

void askToQuit (int)
{
    const auto savedErrno = errno;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], "q", 1);
    errno = savedErrno;
}

void quitAsAsked (int fd)
{
    char drained[16];

    while (::read (fd, drained, sizeof (drained)) > 0)
        continue; // signals that came together ask once

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

/** A session logout sends SIGTERM, a terminal's Ctrl+C SIGINT: either quits as closing the window
    does, the state saved and the pending keyring writes made, instead of ending the process where
    it stands (JUCE's own SIGINT handler quits without saving). The handler only wakes the message
    thread, which asks the application to quit. */
void quitOnSignals()
{
    if (quitPipe[0] >= 0 || ::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], quitAsAsked);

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
