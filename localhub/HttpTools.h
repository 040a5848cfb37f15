#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace httplib { struct Request; }

namespace qv::localhub
{
/** True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses. */
bool isLoopbackAddress (const std::string& address);

/** Glob match where '*' stands for any run of characters. */
bool globMatches (const std::string& pattern, const std::string& text);

std::string percentDecode (const std::string& text, bool plusIsSpace);

/** application/x-www-form-urlencoded pairs; a bare name counts as an empty value. */
std::map<std::string, std::string> parseForm (const std::string& body);

std::string htmlEscape (const juce::String& text);

/** Replaces the values of the named properties in JSON text with "***", keeping everything
    else byte for byte. Text that is not JSON comes back unchanged. */
std::string maskJsonProperties (const std::string& json, std::initializer_list<const char*> names);

/** Replaces the values of the named fields in a form body with "***". */
std::string maskFormFields (const std::string& body, std::initializer_list<const char*> names);

/** The socket of the connection a request arrived on, found by its two port numbers. The
    server library does not hand it out; closing or probing it is how a request is dropped
    or a hang-up noticed. -1 when not found. */
int findConnectionSocket (const httplib::Request& request);

/** Shuts the connection down in both directions, so the peer sees it end without an answer. */
void dropConnection (const httplib::Request& request);

/** True when the peer has closed its side of the connection. */
bool peerHasHungUp (int socket);

/** "2026-12-17T03:22:36.123Z": UTC with exactly three fractional digits. */
juce::String isoTimeUtc (juce::int64 millisSinceEpoch);
} // namespace qv::localhub
