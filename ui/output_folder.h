#pragma once
// The output folder a map goes to unless the user names another.
#include <QString>

// "map/" beside the program when that folder can be written (or made),
// otherwise "Tessellor/map/" in the home folder, as for a program installed
// under /usr/local/bin. Both end with "/".
QString DefaultOutputRoot(const QString& programFolder, const QString& homeFolder);
