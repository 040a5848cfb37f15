#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Checks the chunk layout of a RIFF, RIFX or RF64 WAVE file, or a FORM AIFF or AIFC file, before
    libsndfile parses it: its header parser can spin for ever on a malformed INFO list. The walk
    reads the headers exactly where libsndfile's own loop does (every pad byte, resync and way
    out, to the end of the file rather than of the container), and refuses a list whose reading
    would loop, a RIFF or FORM within, and any chunk after which it cannot be sure to land where
    libsndfile lands. Reads headers only and seeks over the bodies, so the cost follows the number
    of chunks, which is capped.

    True when the layout is sound, and for any stream that does not start like those containers
    (there are no chunks to check); the stream is put back where it was. */
bool chunksAreWellFormed (juce::InputStream& stream);

/** True when the stream starts with an ID3v2 tag followed at once by "fLaC", where libsndfile
    looks after skipping the tag: the only tagged files we hand to it, which otherwise parses
    whatever follows. The stream is put back where it was. */
bool isFlacAfterId3Tag (juce::InputStream& stream);
} // namespace qv
