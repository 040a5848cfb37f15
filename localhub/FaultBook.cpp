/*
 * Reads planned faults from JSON, keeps them in order of arrival and hands them out one call at a
 * time. A fault comes in through Fault::fromJson, which checks it, and FaultBook::add, which gives
 * it an id; take then finds it by method and path and uses up one of its calls. The book's methods
 * share one mutex, so they can be called from several threads.
 */
#include "localhub/FaultBook.h"

#include "localhub/HttpTools.h"

namespace qv::localhub
{
namespace
{
// Both directions go through this table: fromJson looks up by name and actionName by value, so a
// new action needs a row here. The names are lower case because fromJson lowers its input before
// comparing.
const std::pair<const char*, Fault::Action> actionNames[] = {
    { "respond", Fault::Action::respond }, { "silence", Fault::Action::silence },
    { "drop", Fault::Action::drop },       { "truncate", Fault::Action::truncate },
    { "nonjson", Fault::Action::nonJson },
};
} // namespace

juce::String Fault::actionName (Action action)
{
    for (const auto& [name, value] : actionNames)
        if (value == action)
            return name;

    return "respond";
}

std::optional<Fault> Fault::fromJson (const juce::var& json, juce::String& error)
{
    if (! json.isObject())
    {
        error = "a fault is a JSON object";
        return std::nullopt;
    }

    Fault f;
    f.method = json.getProperty ("method", "*").toString().toUpperCase();
    f.path = json.getProperty ("path", {}).toString();

    if (f.path.isEmpty())
    {
        error = "\"path\" is required";
        return std::nullopt;
    }

    f.remaining = (int) json.getProperty ("times", 1);

    // Zero is refused because take counts down only values above zero, so such a fault would never
    // run out. -1 is the one negative value allowed.
    if (f.remaining == 0 || f.remaining < -1)
    {
        error = "\"times\" must be a positive count or -1";
        return std::nullopt;
    }

    const auto action = json.getProperty ("action", "respond").toString().toLowerCase();
    bool known = false;

    for (const auto& [name, value] : actionNames)
    {
        if (action == name)
        {
            f.action = value;
            known = true;
        }
    }

    if (! known)
    {
        error = "unknown action \"" + action + "\"";
        return std::nullopt;
    }

    if (json.hasProperty ("status"))
    {
        const auto status = (int) json.getProperty ("status", 0);

        if (status < 100 || status > 999)
        {
            error = "\"status\" must be between 100 and 999";
            return std::nullopt;
        }

        f.status = status;
    }

    if (json.hasProperty ("body"))
    {
        const auto body = json.getProperty ("body", {});
        // A string is kept as it stands, while another JSON value is written out as one line of
        // JSON text, so an object can be given without quoting it.
        f.body = (body.isString() ? body.toString() : juce::JSON::toString (body, true)).toStdString();
    }

    f.contentType = json.getProperty ("contentType", "application/json").toString();
    f.delayMs = juce::jmax (0, (int) json.getProperty ("delayMs", 0));
    f.silenceMs = juce::jmax (0, (int) json.getProperty ("silenceMs", 0));
    return f;
}

juce::var Fault::toJson() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("method", method);
    o->setProperty ("path", path);
    o->setProperty ("remaining", remaining);
    o->setProperty ("action", actionName (action));

    if (status)
        o->setProperty ("status", *status);

    if (body)
        o->setProperty ("body", juce::String (*body));

    o->setProperty ("contentType", contentType);
    o->setProperty ("delayMs", delayMs);
    o->setProperty ("silenceMs", silenceMs);
    return o;
}

int FaultBook::add (Fault fault)
{
    const std::lock_guard<std::mutex> guard (lock);
    fault.id = nextId++;
    faults.push_back (fault);
    return fault.id;
}

std::optional<Fault> FaultBook::take (const std::string& method, const std::string& path)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (auto it = faults.begin(); it != faults.end(); ++it)
    {
        if ((it->method == "*" || it->method.toStdString() == method) && globMatches (it->path.toStdString(), path))
        {
            // Copied before the countdown, because erase ends the life of the entry. The copy
            // still shows the count before this call: with "times" 2 the first caller sees 2, the
            // second sees 1, and then the fault is gone.
            auto taken = *it;

            // A count of -1 fails the first test, so it is neither lowered nor erased.
            if (it->remaining > 0 && --it->remaining == 0)
                faults.erase (it);

            return taken;
        }
    }

    return std::nullopt;
}

juce::var FaultBook::list() const
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::Array<juce::var> out;

    for (const auto& f : faults)
        out.add (f.toJson());

    return out;
}

void FaultBook::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    // nextId runs on, so a later fault does not get an id that was handed out before.
    faults.clear();
}
} // namespace qv::localhub
