/*
 * Races several threads through makeFolder to check that sibling folders under a parent that does
 * not exist yet are all created and all reported as made.
 */
#include "localhub/Folders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qv::localhub;

TEST (LocalhubFolders, NeighboursMadeAtOnceUnderAMissingParentAllExist)
{
    // As transcriptions and uploads make theirs under a storage folder that is not there yet.
    const qvtest::TempHome home;
    // A race may not show in one attempt, so it is repeated: 40 rounds of 6 threads make 240
    // folders, with a new missing parent in each round.
    constexpr int rounds = 40, threads = 6;

    for (int round = 0; round < rounds; ++round)
    {
        const auto parent = home.tempDir().getChildFile ("round" + juce::String (round)).getChildFile ("shared");
        std::atomic<bool> go{false};
        std::atomic<int> made{0};
        std::vector<std::thread> makers;

        for (int i = 0; i < threads; ++i)
            makers.emplace_back (
                [&, i]
                {
                    // The threads spin here until go is set, so that they reach makeFolder as
                    // close together as possible.
                    while (!go)
                        std::this_thread::yield();

                    if (makeFolder (parent.getChildFile (juce::String (i))))
                        ++made;
                });

        go = true;

        // The threads use this round's locals by reference, so they must be joined before the
        // count is read and before the round ends.
        for (auto& t : makers)
            t.join();

        ASSERT_EQ (made.load(), threads) << "round " << round;

        for (int i = 0; i < threads; ++i)
            ASSERT_TRUE (parent.getChildFile (juce::String (i)).isDirectory()) << "round " << round;
    }
}
