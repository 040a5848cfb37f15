#include "ui/Palette.h"

#include <gtest/gtest.h>

TEST (Palette, GradientLookupIsExactAndFallsBackToPiano)
{
    const auto& band = cvn::instrumentGradientFor ("bandzeph");
    EXPECT_TRUE (band.hasMid());
    EXPECT_EQ (band.mid.getARGB(), 0xFF7B6CFFu);

    for (const auto* id : { "", "BANDZEPH", "ukulele" })
    {
        const auto& row = cvn::instrumentGradientFor (id);
        EXPECT_EQ (row.from.getARGB(), 0xFF7B6CFFu) << id;
        EXPECT_EQ (row.to.getARGB(), 0xFF5A49E0u) << id;
        EXPECT_FALSE (row.hasMid()) << id;
    }
}
