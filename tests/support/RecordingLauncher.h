#pragma once

#include "service/UrlLauncher.h"

namespace qvtest
{
/** Records the pages that would be opened instead of starting a browser; the address checks of
    qv::UrlLauncher::open still apply. */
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
