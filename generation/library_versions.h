#pragma once
// The picture libraries as the program runs with them: the versions the
// loaded libraries report (an update of the system's libraries shows), and
// the file of each one's licence among the program's documents.
#include <string>
#include <vector>

struct TLibraryVersion {
    std::string Name;
    std::string Version;
    std::string LicenceFile;  // e.g. "zlib.copyright", beside the README
};

// zlib, libjpeg-turbo, libpng, libtiff.
std::vector<TLibraryVersion> LibraryVersions();
