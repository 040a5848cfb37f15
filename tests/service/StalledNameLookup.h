#pragma once

#include <juce_core/juce_core.h>

namespace qvtest
{
/** While one lives, looking up host() waits as it does on a name server that never answers,
    until the test releases it (or 30 s pass); then the name is unknown. No cancel reaches such a
    lookup: libcurl waits for it even while it ends a cancelled exchange. Other names resolve as
    they always do. A lookup left waiting holds nothing of the test, so that the process may exit
    while it waits. */
class StalledNameLookup
{
public:
    StalledNameLookup();

    /** Releases every lookup. */
    ~StalledNameLookup();

    static juce::String host() { return "stalled.invalid"; }

    /** Lets every lookup waiting now, and every later one, go on. */
    void release();

    /** How many lookups of host() are waiting now. */
    int lookupsWaiting() const;

    JUCE_DECLARE_NON_COPYABLE (StalledNameLookup)
};
} // namespace qvtest
