/*
 * Takes snapshots of an output folder and describes how two of them differ. Names beginning with a
 * dot split the entries: one listing skips them and the other collects them. Both return sorted
 * results, so that runs can be compared whatever order the file system lists entries in.
 */
#include "support/map_files.h"

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

FileSet VisibleFiles(const std::string& root)
{
    FileSet files;
    if (!std::filesystem::is_directory(root))
        return files;
    auto it = std::filesystem::recursive_directory_iterator(root);
    for (; it != std::filesystem::recursive_directory_iterator(); ++it) {
        // Only a hidden folder needs its recursion switched off; otherwise the files inside it,
        // whose own names have no dot, would be listed. The root's own name is not tested.
        if (it->path().filename().string().front() == '.') {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files.emplace_back(std::filesystem::relative(it->path(), root).generic_string(),
                               ReadFileBytes(it->path().string()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> HiddenEntries(const std::string& root)
{
    std::vector<std::string> hidden;
    for (const char* folder : {"data", "maps", "marks", "points"}) {
        const std::string path = root + "/" + folder;
        if (!std::filesystem::is_directory(path))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.path().filename().string().front() == '.')
                hidden.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
    std::sort(hidden.begin(), hidden.end());
    return hidden;
}

// Reports missing and changed names in the order of `expected`, then added ones. With a and b
// expected, and a different b plus c found, it gives " missing a; changed b; added c;". Equal sets
// give " none", never an empty string.
std::string FileSetDifference(const FileSet& expected, const FileSet& actual)
{
    std::string text;
    for (const auto& [name, bytes] : expected) {
        const auto found = std::find_if(actual.begin(), actual.end(), [&](const auto& f) { return f.first == name; });
        if (found == actual.end())
            text += " missing " + name + ";";
        else if (found->second != bytes)
            text += " changed " + name + ";";
    }
    for (const auto& [name, bytes] : actual)
        if (std::none_of(expected.begin(), expected.end(), [&](const auto& f) { return f.first == name; }))
            text += " added " + name + ";";
    return text.empty() ? " none" : text;
}
