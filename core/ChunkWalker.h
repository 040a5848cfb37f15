#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Checks the chunk layout of a RIFF, RIFX or RF64 WAVE file, or a FORM AIFF or AIFC file, before
    libsndfile parses it: its header parser can spin for ever on a malformed INFO list, so it only
    sees files whose every chunk (and every LIST or INFO sub-chunk) lies inside its parent and that
    hold no RIFF or FORM within. The audio chunk ("data", "SSND") may run past the end of the file,
    as it does in cut and streamed files. Reads chunk headers only and seeks over the bodies, so
    the cost follows the number of chunks, which is capped.

    True when the layout is sound, and for any stream that does not start like those containers
    (there are no chunks to check); the stream is put back where it was. */
bool chunksAreWellFormed (juce::InputStream& stream);

/** True when the stream starts with an ID3v2 tag followed at once by "fLaC": the only tagged
    files we hand to libsndfile, which otherwise skips the tag and parses whatever follows. The
    stream is put back where it was. */
bool isFlacAfterId3Tag (juce::InputStream& stream);
} // namespace qv
