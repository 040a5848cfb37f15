// Runs a fuzz target over every file of the given folders (or the given files), so that its
// corpus of regression inputs runs with any compiler; a crash or a sanitizer report fails it.

#include "fuzz/FuzzTarget.h"

#include <juce_core/juce_core.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::Array<juce::File> inputs;

    for (int i = 1; i < argc; ++i)
    {
        const juce::File path (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));

        if (path.isDirectory())
            inputs.addArray (path.findChildFiles (juce::File::findFiles, true));
        else
            inputs.add (path);
    }

    inputs.sort();

    if (inputs.isEmpty())
    {
        std::cerr << "no inputs\n";
        return 1;
    }

    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;

        if (! input.loadFileAsData (bytes))
        {
            std::cerr << "cannot read " << input.getFullPathName() << "\n";
            return 1;
        }

        std::cout << input.getFileName() << " (" << bytes.getSize() << " bytes)" << std::endl;
        LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
    }

    std::cout << inputs.size() << " inputs ran clean\n";
    return 0;
}
