#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>
#include <vector>

namespace qv::localhub
{
/** One planned misbehaviour for the next calls of an endpoint. */
struct Fault
{
    enum class Action { respond, silence, drop, truncate, nonJson };

    int id = 0;
    juce::String method = "*";
    juce::String path;
    int remaining = 1; // -1: until removed
    Action action = Action::respond;
    std::optional<int> status;
    std::optional<std::string> body;
    juce::String contentType = "application/json";
    int delayMs = 0;
    int silenceMs = 0;

    /** Reads a fault from its JSON form; an error text when it makes no sense. */
    static std::optional<Fault> fromJson (const juce::var& json, juce::String& error);
    juce::var toJson() const;
    static juce::String actionName (Action);
};

/** The faults planned by the control interface, oldest first. */
class FaultBook
{
public:
    int add (Fault fault);

    /** Takes one call of the oldest fault that matches, if any. */
    std::optional<Fault> take (const std::string& method, const std::string& path);

    juce::var list() const;
    void clear();

private:
    mutable std::mutex lock;
    std::vector<Fault> faults;
    int nextId = 1;
};
} // namespace qv::localhub
