/*
 * Turns the service's JSON list of past conversions into sorted items and builds the texts of a
 * history row. parseUserConversions reads each entry through itemFrom, drops those with an
 * unusable id and sorts the rest by creation time. The text functions work on a finished item, and
 * a creation time of 0 means unknown throughout.
 */
#include "service/ConversionHistory.h"

#include "core/SafeJson.h"
#include "service/ApiClient.h"

#include <algorithm>

namespace qv
{
namespace
{
juce::String textOf (const juce::var& value)
{
    // A missing field becomes empty text, so callers can test isEmpty instead of the JSON type.
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

ConversionHistoryItem itemFrom (const juce::var& entry)
{
    ConversionHistoryItem item;

    item.id = textOf (entry["id"]);

    // The id may come under either name; "id" wins when both are filled.
    if (item.id.isEmpty())
        item.id = textOf (entry["_id"]);

    item.title = textOf (entry["title"]);
    item.appName = textOf (entry["app_name"]);
    item.isFree = (bool) entry["isFree"];
    item.hasResult = textOf (entry["keyObject"]).isNotEmpty();
    // Extraction wins when both flags are set, so such an entry gets kind 2, not 1.
    item.kind = (bool) entry["isInstrumentsExtracted"] ? 2 : ((bool) entry["isArranged"] ? 1 : 0);

    const auto createdAt = textOf (entry["createdAt"]);

    if (createdAt.isNotEmpty())
        item.createdAtMs = juce::Time::fromISO8601 (createdAt).toMilliseconds();

    return item;
}
} // namespace

std::vector<ConversionHistoryItem> parseUserConversions (const juce::String& responseText)
{
    std::vector<ConversionHistoryItem> items;
    const auto parsed = parseJson (responseText);

    // Text that isn't a JSON object gives an empty list, the same as an account without
    // conversions.
    if (! parsed.isObject())
        return items;

    const auto* entries = parsed["conversions"].getArray();

    if (entries == nullptr)
        return items;

    for (const auto& entry : *entries)
    {
        if (! entry.isObject())
            continue;

        auto item = itemFrom (entry);

        // The id names a folder and goes into request paths later on.
        if (isValidConversionId (item.id))
            items.push_back (std::move (item));
    }

    // Items with equal times keep the service's order, and those with an unknown time (0) sink
    // below the dated ones.
    std::stable_sort (items.begin(), items.end(),
                      [] (const auto& a, const auto& b) { return a.createdAtMs > b.createdAtMs; });

    return items;
}

juce::String historyRowLabel (const ConversionHistoryItem& item)
{
    // "pianozeph" becomes "piano"; a name without "zeph" stays as it is.
    const auto instrument = item.appName.replace ("zeph", "");

    // The full band is transcribed whole: it has no mode to name.
    if (item.appName == "bandzeph")
        return instrument;

    // Any kind other than 1 or 2 reads as "Solo".
    const auto kindName = item.kind == 1 ? "Arrangement" : (item.kind == 2 ? "Extraction" : "Solo");
    return instrument + " - " + kindName;
}

juce::String historyDateText (juce::int64 createdAtMs)
{
    if (createdAtMs <= 0)
        return {};

    // Whole seconds, as the service counts them; the month table is JUCE's fixed English one,
    // not the C locale's.
    const juce::Time time ((createdAtMs / 1000) * 1000);
    return juce::String (time.getDayOfMonth()) + " " + time.getMonthName (true) + " " + juce::String (time.getYear());
}

juce::String historyRowSubtitle (const ConversionHistoryItem& item)
{
    const auto date = historyDateText (item.createdAtMs);

    if (date.isEmpty())
        return historyRowLabel (item);

    return historyRowLabel (item) + juce::String::fromUTF8 (u8"  \u00b7  ") + date;
}
} // namespace qv
