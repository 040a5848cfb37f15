/*
 * Keeps a list in memory of the requests received, each as a JSON object with named secrets masked
 * before it is stored. Adding an entry returns its number, with which the outcome is filled in
 * later, once the request is answered. A lock guards the list and the counter, and readers get
 * copies.
 */
#include "localhub/Journal.h"

#include "localhub/HttpTools.h"

#include <httplib.h>

namespace qv::localhub
{
namespace
{
// The search for a zero byte is needed because the UTF-8 check stops at the first one and would
// not see what follows it.
bool looksLikeText (const std::string& body)
{
    return juce::CharPointer_UTF8::isValidString (body.data(), (int) body.size()) &&
           body.find ('\0') == std::string::npos;
}

// The declared type is not enough: a body labelled as a form that parses as JSON goes to the JSON
// masking, since its secrets are properties and not form fields.
std::string maskedBody (const httplib::Request& request, const std::string& body)
{
    const auto type = request.get_header_value ("Content-Type");

    if (type.find ("application/x-www-form-urlencoded") != std::string::npos &&
        juce::JSON::parse (juce::String (body)).isVoid())
        return maskFormFields (body, {"password", "token"});

    return maskJsonProperties (body, {"password", "token"});
}
} // namespace

// Builds the entry without the lock, then takes it only to number and append. A given binarySize
// means the body is recorded by size alone.
int Journal::add (const juce::String& listener, const httplib::Request& request, const std::string& body,
                  std::optional<juce::int64> binarySize)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("listener", listener);
    entry->setProperty ("method", textFromPeer (request.method));
    entry->setProperty ("path", textFromPeer (request.path));

    auto* query = new juce::DynamicObject();

    for (const auto& [name, value] : request.params)
    {
        const auto secret = name == "signature" || name == "token";
        // An identifier may not be empty, hence "_" for a nameless parameter. A name sent twice
        // keeps one value, the last one visited.
        query->setProperty (juce::Identifier (name.empty() ? juce::String ("_") : textFromPeer (name)),
                            secret ? juce::String ("***") : textFromPeer (value));
    }

    entry->setProperty ("query", juce::var (query));

    auto* headers = new juce::DynamicObject();

    for (const auto& [name, value] : request.headers)
    {
        // The server library files the connection's addresses among the headers; they were never sent.
        if (name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" || name == "REMOTE_PORT")
            continue;

        auto shown = textFromPeer (value);

        if (juce::String (name).equalsIgnoreCase ("Authorization"))
            shown = shown.upToFirstOccurrenceOf (" ", false, false) + " ***";

        headers->setProperty (juce::Identifier (textFromPeer (name)), shown);
    }

    entry->setProperty ("headers", juce::var (headers));

    // With a binarySize of 2048 the entry shows "<2048 bytes>"; without one, a body that is not
    // text shows its own length.
    if (binarySize || !looksLikeText (body))
        entry->setProperty ("body", "<" + juce::String (binarySize.value_or ((juce::int64) body.size())) + " bytes>");
    else
        entry->setProperty ("body", juce::String::fromUTF8 (maskedBody (request, body).c_str()));

    // Status 0 and an empty fault mark a request whose outcome has not been set yet.
    entry->setProperty ("status", 0);
    entry->setProperty ("fault", juce::var());
    entry->setProperty ("timeMs", juce::Time::currentTimeMillis());

    const std::lock_guard<std::mutex> guard (lock);
    // Number and append share one lock, so the list stays in the order of the numbers.
    const auto seq = nextSeq++;
    entry->setProperty ("seq", seq);
    items.add (juce::var (entry));
    return seq;
}

// A number that is no longer in the list is ignored, which happens when the journal is cleared
// while a request is being served. An empty fault leaves the earlier value.
void Journal::setOutcome (int seq, int status, const juce::String& fault)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (auto& item : items)
    {
        if ((int) item.getProperty ("seq", 0) == seq)
        {
            item.getDynamicObject()->setProperty ("status", status);

            if (fault.isNotEmpty())
                item.getDynamicObject()->setProperty ("fault", fault);

            return;
        }
    }
}

juce::var Journal::entries() const
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::Array<juce::var> copy;

    // Copying a juce::var would share its object, which setOutcome may still change; the trip
    // through JSON text gives the caller objects of its own.
    for (const auto& item : items)
        copy.add (juce::JSON::parse (juce::JSON::toString (item, true)));

    return copy;
}

// The counter runs on, so a late setOutcome for a removed entry cannot hit a newer one.
void Journal::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    items.clear();
}
} // namespace qv::localhub
