#pragma once

#include "service/UrlLauncher.h"

namespace qvtest
{
/** Records the addresses that would be opened instead of starting a browser; the launcher's
    own checks still decide what gets this far. */
struct RecordingLauncher : public qv::UrlLauncher
{
    juce::StringArray opened;

protected:
    bool launch (const juce::String& url) override
    {
        opened.add (url);
        return true;
    }
};
} // namespace qvtest
