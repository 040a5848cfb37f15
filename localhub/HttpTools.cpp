/*
 * Holds the text and socket helpers that the rest of the service builds on. The text half matches
 * globs, decodes and escapes strings, and masks named values in JSON or form bodies by walking the
 * text itself, so that the rest keeps its exact bytes. The socket half finds the descriptor behind
 * a request by its port numbers, through Linux's /proc, and dropConnection uses it to end the
 * connection. The functions keep no state between calls.
 */
#include "localhub/HttpTools.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace qv::localhub
{
bool isLoopbackAddress (const std::string& address)
{
    in_addr v4 {};

    if (inet_pton (AF_INET, address.c_str(), &v4) == 1)
        return (ntohl (v4.s_addr) >> 24) == 127;

    in6_addr v6 {};

    if (inet_pton (AF_INET6, address.c_str(), &v6) == 1)
    {
        if (IN6_IS_ADDR_LOOPBACK (&v6))
            return true;

        if (IN6_IS_ADDR_V4MAPPED (&v6))
            return v6.s6_addr[12] == 127;
    }

    return false;
}

bool globMatches (const std::string& pattern, const std::string& text)
{
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;

    while (t < text.size())
    {
        if (p < pattern.size() && pattern[p] == '*')
        {
            star = p++;
            mark = t;
        }
        else if (p < pattern.size() && pattern[p] == text[t])
        {
            ++p;
            ++t;
        }
        else if (star != std::string::npos)
        {
            p = star + 1;
            t = ++mark;
        }
        else
        {
            return false;
        }
    }

    // The text is used up, so whatever is left of the pattern must be stars, which may stand for
    // nothing: "/a*" matches "/a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;

    return p == pattern.size();
}

std::string percentDecode (const std::string& text, bool plusIsSpace)
{
    std::string out;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        // A '%' without two hex digits behind it is kept as plain text, so "%4" stays "%4". The
        // digit tests also keep std::stoi from throwing.
        if (c == '%' && i + 2 < text.size() + 0 && std::isxdigit ((unsigned char) text[i + 1])
            && std::isxdigit ((unsigned char) text[i + 2]))
        {
            out += (char) std::stoi (text.substr (i + 1, 2), nullptr, 16);
            i += 2;
        }
        else if (c == '+' && plusIsSpace)
        {
            out += ' ';
        }
        else
        {
            out += c;
        }
    }

    return out;
}

std::map<std::string, std::string> parseForm (const std::string& body)
{
    std::map<std::string, std::string> fields;
    size_t start = 0;

    // After the last pair start becomes size() + 1, which ends the loop; an empty body makes one
    // pass and adds nothing.
    while (start <= body.size())
    {
        auto end = body.find ('&', start);

        if (end == std::string::npos)
            end = body.size();

        const auto pair = body.substr (start, end - start);

        if (! pair.empty())
        {
            const auto eq = pair.find ('=');
            const auto name = percentDecode (pair.substr (0, eq), true);
            const auto value = eq == std::string::npos ? std::string() : percentDecode (pair.substr (eq + 1), true);
            // emplace keeps the first value of a repeated name: "a=1&a=2" gives "1".
            fields.emplace (name, value);
        }

        start = end + 1;
    }

    return fields;
}

std::string htmlEscape (const juce::String& text)
{
    std::string out;

    // Works on UTF-8 bytes. The escaped characters are all ASCII, so the bytes of a longer
    // character pass through untouched.
    for (auto c : text.toStdString())
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }

    return out;
}

//==============================================================================
namespace
{
void skipSpace (const std::string& s, size_t& i)
{
    while (i < s.size() && std::isspace ((unsigned char) s[i]))
        ++i;
}

/** Index just past a JSON string that starts at i (at the quote); npos when unterminated. */
size_t endOfString (const std::string& s, size_t i)
{
    for (++i; i < s.size(); ++i)
    {
        // Skips the character after a backslash, so that an escaped quote does not end the string.
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }

    return std::string::npos;
}

/** Index just past the JSON value that starts at i. */
size_t endOfValue (const std::string& s, size_t i)
{
    if (i >= s.size())
        return i;

    if (s[i] == '"')
        return endOfString (s, i);

    if (s[i] == '{' || s[i] == '[')
    {
        int depth = 0;

        while (i < s.size())
        {
            // Strings are stepped over whole, because a bracket inside one must not change the
            // depth.
            if (s[i] == '"')
            {
                i = endOfString (s, i);

                if (i == std::string::npos)
                    return s.size();

                continue;
            }

            if (s[i] == '{' || s[i] == '[')
                ++depth;
            else if ((s[i] == '}' || s[i] == ']') && --depth == 0)
                return i + 1;

            ++i;
        }

        return s.size();
    }

    // Numbers, true, false and null have no closing mark, so they run up to the next delimiter or
    // space.
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && ! std::isspace ((unsigned char) s[i]))
        ++i;

    return i;
}
} // namespace

std::string maskJsonProperties (const std::string& json, std::initializer_list<const char*> names)
{
    std::string out;
    size_t i = 0;

    while (i < json.size())
    {
        if (json[i] != '"')
        {
            out += json[i++];
            continue;
        }

        const auto end = endOfString (json, i);

        if (end == std::string::npos)
        {
            out += json.substr (i);
            break;
        }

        const auto key = json.substr (i + 1, end - i - 2);
        out += json.substr (i, end - i);
        i = end;

        auto j = i;
        skipSpace (json, j);
        bool masked = false;

        // A string is a property name only when a colon follows; string values and array items
        // have been copied already and need nothing more.
        if (j < json.size() && json[j] == ':')
        {
            for (auto* name : names)
                masked = masked || key == name;

            if (masked)
            {
                ++j;
                skipSpace (json, j);
                // Copies the colon and the spaces around it as written, then puts a string in
                // place of the value whatever its type: {"pin": 12} becomes {"pin": "***"} when
                // "pin" is named.
                out += json.substr (i, j - i) + "\"***\"";
                // Jumps past the whole old value, so nothing from inside a nested object or array
                // reaches the output.
                i = endOfValue (json, j);
            }
        }
    }

    return out;
}

std::string maskFormFields (const std::string& body, std::initializer_list<const char*> names)
{
    std::string out;
    size_t start = 0;

    while (start <= body.size())
    {
        auto end = body.find ('&', start);

        if (end == std::string::npos)
            end = body.size();

        auto pair = body.substr (start, end - start);
        const auto eq = pair.find ('=');
        // The name is decoded before comparing, so "pass%77ord" counts as "password", while the
        // pair is written back in its encoded form.
        const auto name = percentDecode (pair.substr (0, eq), true);

        for (auto* n : names)
            if (name == n && eq != std::string::npos)
                pair = pair.substr (0, eq + 1) + "***";

        out += pair;

        if (end < body.size())
            out += '&';

        start = end + 1;
    }

    return out;
}

//==============================================================================
namespace
{
int portOf (const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs (reinterpret_cast<const sockaddr_in&> (address).sin_port);

    if (address.ss_family == AF_INET6)
        return ntohs (reinterpret_cast<const sockaddr_in6&> (address).sin6_port);

    return -1;
}
} // namespace

// Goes through the process's open descriptors and returns the first connected socket whose local
// and remote ports are those of the request.
int findConnectionSocket (const httplib::Request& request)
{
    auto* dir = opendir ("/proc/self/fd");

    if (dir == nullptr)
        return -1;

    int found = -1;

    while (auto* entry = readdir (dir))
    {
        char* end = nullptr;
        const auto fd = (int) std::strtol (entry->d_name, &end, 10);

        // Passes over "." and "..", which are not numbers, and the descriptor that this directory
        // scan itself uses.
        if (end == entry->d_name || *end != '\0' || fd == dirfd (dir))
            continue;

        sockaddr_storage local {}, peer {};
        socklen_t localLength = sizeof (local), peerLength = sizeof (peer);

        // Plain files fail the first call and listening sockets the second, as they have no peer.
        if (getsockname (fd, reinterpret_cast<sockaddr*> (&local), &localLength) != 0
            || getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &peerLength) != 0)
            continue;

        if (portOf (local) == request.local_port && portOf (peer) == request.remote_port)
        {
            found = fd;
            break;
        }
    }

    closedir (dir);
    return found;
}

void dropConnection (const httplib::Request& request)
{
    const auto fd = findConnectionSocket (request);

    if (fd >= 0)
    {
        // A reset rather than an orderly close, so that the peer sees no answer at all.
        linger l { 1, 0 };
        setsockopt (fd, SOL_SOCKET, SO_LINGER, &l, sizeof (l));
        // The descriptor stays open, because the server library still holds it and a closed number
        // could be reused for another file.
        shutdown (fd, SHUT_RDWR);
    }
}

bool peerHasHungUp (int socket)
{
    if (socket < 0)
        return false;

    pollfd p { socket, (short) (POLLIN | POLLRDHUP), 0 };

    // A timeout of zero makes this a probe that returns at once; no event means the peer is still
    // there.
    if (poll (&p, 1, 0) <= 0)
        return false;

    if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
        return true;

    char byte;
    // Readable with zero bytes to read means end of stream. MSG_PEEK leaves a real byte in place
    // for whoever reads the request.
    return (p.revents & POLLIN) != 0 && recv (socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

juce::String isoTimeUtc (juce::int64 millisSinceEpoch)
{
    const auto seconds = (time_t) (millisSinceEpoch / 1000);
    std::tm parts {};
    gmtime_r (&seconds, &parts);
    char text[40];
    // The remainder gives the milliseconds, padded to three digits: 1005 becomes
    // "1970-01-01T00:00:01.005Z".
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                   parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                   (int) (millisSinceEpoch % 1000));
    return text;
}
} // namespace qv::localhub
