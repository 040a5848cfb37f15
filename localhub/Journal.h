#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>

namespace httplib
{
struct Request;
}

namespace qv::localhub
{
/** Every request the fixture served, with passwords, tokens and signatures masked. */
class Journal
{
public:
    /** Records a request as it arrives; returns its sequence number. A body given as binary
        (an upload, which may have gone straight to disk) is shown by its size only. */
    int add (const juce::String& listener, const httplib::Request& request, const std::string& body,
             std::optional<juce::int64> binarySize);

    void setOutcome (int seq, int status, const juce::String& fault);

    juce::var entries() const;
    void clear();

private:
    mutable std::mutex lock;
    juce::Array<juce::var> items;
    int nextSeq = 1;
};
} // namespace qv::localhub
