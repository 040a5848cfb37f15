#include "bench/BenchSupport.h"

#include "ui/CvnLookAndFeel.h"

namespace qvbench
{
juce::LookAndFeel& lookAndFeel()
{
    // Kept for the process: painting needs JUCE's GUI side, which stays up until exit.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* laf = new CvnLookAndFeel();
    juce::ignoreUnused (juce);
    return *laf;
}
} // namespace qvbench
