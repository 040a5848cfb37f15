#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qvtest
{
/** While it lives, every set of audio formats the process fills tries one more format first: it
    takes files whose names start with "held" (named like audio, so that the drop zone takes them
    too), and its reader's open waits until the test releases it, as a library call stuck on a
    hostile file does. Opened at last, the file reads as two seconds of silence at 44.1 kHz.

    A thread left waiting in it holds what it needs itself, so a test may end, or its process
    exit, with the open still waiting. Destroying this releases every open. */
class HeldAudioFormat
{
public:
    HeldAudioFormat();
    ~HeldAudioFormat();

    /** A file this format takes, of a few kilobytes, made in the folder. */
    static juce::File makeFile (const juce::File& folder, const juce::String& name = "held.wav");

    /** From now on an open reads one byte of its file every intervalMs while it waits, for
        forMs in all, and then opens: a reader that is slow but gets on. */
    void readSlowly (int intervalMs, int forMs);

    /** Lets every open waiting now, and every later one, go on. */
    void release();

    /** How many opens have started to wait. */
    int opensStarted() const;

    /** How many opens have ended, with a reader. */
    int opensEnded() const;

    struct Gate;

private:
    std::shared_ptr<Gate> gate;

    JUCE_DECLARE_NON_COPYABLE (HeldAudioFormat)
};
} // namespace qvtest
