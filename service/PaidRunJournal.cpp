/*
 * Keeps the records of paid runs in one JSON file that several instances of a user may share. The
 * public calls first take the advisory lock, then read the whole file; a change edits that list in
 * memory and writes it back whole while the lock is still held. No records are cached between
 * calls, so what one instance saved is seen by the next call of another. Records that are invalid
 * or too old are skipped on reading, and so leave the file with the next save.
 */
#include "service/PaidRunJournal.h"

#include "core/Log.h"
#include "core/SafeJson.h"
#include "core/UserFolders.h"
#include "service/TempLayout.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv
{
namespace
{
// The keys must stay the same as those fromVar() reads.
juce::var toVar (const PaidRunRecord& r)
{
    // The var returned at the end holds the reference that keeps this object alive and later frees
    // it, so there is no delete.
    auto* o = new juce::DynamicObject();
    o->setProperty ("conversionId", r.conversionId);
    o->setProperty ("accountId", r.accountId);
    o->setProperty ("title", r.title);
    o->setProperty ("options", optionsToStateText (r.options));
    o->setProperty ("audioPath", r.audioPath);
    o->setProperty ("youtubeUrl", r.youtubeUrl);
    o->setProperty ("stage", r.stage);
    o->setProperty ("savedAtMs", r.savedAtMs);
    return juce::var (o);
}

std::optional<PaidRunRecord> fromVar (const juce::var& v)
{
    if (!v.isObject())
        return std::nullopt;

    PaidRunRecord r;
    r.conversionId = v["conversionId"].toString();
    r.accountId = v["accountId"].toString();
    r.title = v["title"].toString();
    r.options = optionsFromStateText (v["options"].toString());
    r.audioPath = v["audioPath"].toString();
    r.youtubeUrl = v["youtubeUrl"].toString();
    r.stage = v["stage"].toString();
    // A time of 0 makes the record older than keepForMs, so load() drops it.
    r.savedAtMs = jsonToInt64 (v["savedAtMs"], 0);

    // A record without an account could never be found again, as latestFor() refuses an empty
    // account id.
    if (!TempLayout::isSafeFolderName (r.conversionId) || r.accountId.isEmpty())
        return std::nullopt;

    return r;
}

} // namespace

/** One change at a time across the user's instances: an advisory lock on a file of our own
    beside the journal, waited for a short while at most (a stuck holder must not hold us). */
class JournalLock
{
public:
    explicit JournalLock (const juce::File& journal)
    {
        const auto path = journal.getFullPathName() + ".lock";
        // O_NOFOLLOW refuses a symbolic link at this name, and O_CLOEXEC keeps the descriptor, and
        // with it the lock, out of programs started by exec.
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

        // At most 200 tries 10 ms apart, about 2 seconds; a failed open leaves fd negative and
        // skips the wait.
        for (int waited = 0; fd >= 0 && waited < 2000; waited += 10)
        {
            // flock() locks belong to the open file, so two instances inside one process exclude
            // each other just as two processes do.
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                locked = true;
                return;
            }

            juce::Thread::sleep (10);
        }

        if (fd >= 0)
            logMessage ("session: the paid-run journal is locked elsewhere; going on without the lock");
    }

    ~JournalLock()
    {
        if (locked)
            ::flock (fd, LOCK_UN);

        if (fd >= 0)
            ::close (fd);
    }

private:
    int fd = -1;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (JournalLock)
};

PaidRunJournal::PaidRunJournal (juce::File fileToUse) : fixedFile (std::move (fileToUse)) {}

juce::File PaidRunJournal::file() const
{
    return fixedFile != juce::File() ? fixedFile : stateHome().getChildFile ("Corvane").getChildFile ("paid-runs.json");
}

// The caller must keep the returned object until its save() is done. The lock is not recursive: a
// public method called while it is held would wait out the whole limit, which is why load() and
// save() take no lock themselves.
std::unique_ptr<JournalLock> PaidRunJournal::lockFile() const
{
    const auto f = file();
    // O_CREAT makes the lock file but not its folder, so the folder comes first.
    ensurePrivateFolder (f.getParentDirectory());
    return std::make_unique<JournalLock> (f);
}

juce::Array<PaidRunRecord> PaidRunJournal::load() const
{
    juce::Array<PaidRunRecord> records;
    const auto f = file();

    if (!f.existsAsFile() || f.getSize() > 1024 * 1024)
        return records;

    const auto now = juce::Time::currentTimeMillis();
    const auto json = parseJson (f.loadFileAsString());

    // A record exactly 604,800,000 ms (7 days) old is dropped, one a millisecond younger is kept.
    // Without a "runs" array the list stays empty.
    if (const auto* list = json["runs"].getArray())
        for (const auto& item : *list)
            if (const auto record = fromVar (item); record && now - record->savedAtMs < keepForMs)
                records.add (*record);

    return records;
}

void PaidRunJournal::save (const juce::Array<PaidRunRecord>& records) const
{
    juce::Array<juce::var> list;

    for (const auto& r : records)
        list.add (toVar (r));

    auto* root = new juce::DynamicObject();
    root->setProperty ("runs", list);
    const auto text = juce::JSON::toString (juce::var (root));

    const auto f = file();

    if (!TempLayout::writeFileReplacing (f, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())))
        logMessage ("session: could not write the paid-run journal");
}

void PaidRunJournal::put (const PaidRunRecord& record)
{
    const auto lock = lockFile();
    auto records = load();

    // Going backwards keeps the indices still to be visited valid after a removal.
    for (int i = records.size(); --i >= 0;)
        if (records.getReference (i).conversionId == record.conversionId)
            records.remove (i);

    // The time is set here whatever the caller passed, so a record put again counts as the newest
    // and its 7 days start anew.
    auto stamped = record;
    stamped.savedAtMs = juce::Time::currentTimeMillis();
    records.add (stamped);
    save (records);
}

void PaidRunJournal::setStage (const juce::String& conversionId, const juce::String& stage)
{
    const auto lock = lockFile();
    auto records = load();

    for (auto& r : records)
    {
        // An unchanged stage costs no write. The saved time is left alone, so progress neither
        // prolongs a record's life nor changes which one is latest.
        if (r.conversionId == conversionId && r.stage != stage)
        {
            r.stage = stage;
            save (records);
            return;
        }
    }
}

void PaidRunJournal::remove (const juce::String& conversionId)
{
    if (conversionId.isEmpty())
        return;

    const auto lock = lockFile();
    auto records = load();
    const auto before = records.size();

    for (int i = records.size(); --i >= 0;)
        if (records.getReference (i).conversionId == conversionId)
            records.remove (i);

    if (records.size() != before)
        save (records);
}

std::optional<PaidRunRecord> PaidRunJournal::latestFor (const juce::String& accountId) const
{
    if (accountId.isEmpty())
        return std::nullopt;

    const auto lock = lockFile();
    std::optional<PaidRunRecord> latest;

    // With equal times the later entry wins, which is the one put last, since put() appends.
    for (const auto& r : load())
        if (r.accountId == accountId && (!latest || r.savedAtMs >= latest->savedAtMs))
            latest = r;

    return latest;
}
} // namespace qv
