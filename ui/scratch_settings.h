#pragma once
// Where the window keeps what it remembers between starts.
#include <QString>

// Keeps every QSettings of this process in an ini file under `folder`, on
// every system, so that the user's own settings (~/.config/Tessellor on Linux,
// the registry on Windows, which no path moves) are neither read nor
// written: for the screenshot modes and the window's tests.
void KeepSettingsIn(const QString& folder);
