#pragma once

#include "core/ConversionOptions.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace qv
{
class JournalLock;

/** What a paid run needs to be followed to its result after the program, the plug-in or the
    account went away: kept per user in the state folder, so that any instance that the same
    account signs in to next can take it up. */
struct PaidRunRecord
{
    juce::String conversionId;
    juce::String accountId;
    juce::String title;
    ConversionOptions options;
    juce::String audioPath;  // empty for a YouTube run or an unlocked preview
    juce::String youtubeUrl;
    juce::String stage;      // "created", "uploaded" or "triggered": how far it got
    juce::int64 savedAtMs = 0;
};

/** The paid runs not yet followed to their result, in one small JSON file. Every change reads the
    file afresh under a lock shared by the user's instances, so none overwrites another's record. */
class PaidRunJournal
{
public:
    /** The user's journal: paid-runs.json in the Corvane state folder, resolved at each use. */
    PaidRunJournal() = default;

    /** A journal in a given file, for tests. */
    explicit PaidRunJournal (juce::File fileToUse);

    /** Adds the record, or replaces the one with its conversion id. */
    void put (const PaidRunRecord& record);

    /** Updates how far the run got, when the conversion has a record. */
    void setStage (const juce::String& conversionId, const juce::String& stage);

    /** Forgets the conversion's record, when there is one. */
    void remove (const juce::String& conversionId);

    /** The account's most recent record. */
    std::optional<PaidRunRecord> latestFor (const juce::String& accountId) const;

    /** Records older than this are dropped: the service keeps a conversion's result only so long. */
    static constexpr juce::int64 keepForMs = 7LL * 24 * 60 * 60 * 1000;

private:
    juce::File file() const;
    std::unique_ptr<JournalLock> lockFile() const;
    juce::Array<PaidRunRecord> load() const;
    void save (const juce::Array<PaidRunRecord>& records) const;

    juce::File fixedFile;
};
} // namespace qv
