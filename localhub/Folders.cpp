#include "localhub/Folders.h"

#include <filesystem>

namespace qv::localhub
{
bool makeFolder (const juce::File& folder)
{
    // The standard library counts a parent that appeared meanwhile as made.
    std::error_code error;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), error);
    return folder.isDirectory();
}
} // namespace qv::localhub
