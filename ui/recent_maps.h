#pragma once
// The maps made or opened last, newest first, remembered between starts.
#include <QString>
#include <QStringList>

inline constexpr int kRecentMapCount = 8;

// The remembered maps whose descriptors are still there; those gone are
// dropped from the memory too.
QStringList RecentMaps();
// Puts the map (its descriptor) first, once, keeping kRecentMapCount.
void AddRecentMap(const QString& descriptor);
void ClearRecentMaps();
