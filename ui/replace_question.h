#pragma once
// The question before a run replaces maps that exist already.
#include <QStringList>

#include <vector>

#include "generation/plan.h"

class QWidget;
class TDialogs;

// Asks before the maps replace existing ones, naming each map, its folder and
// its tiles, and both grids when the new map's differs. One map: Yes or No
// (false: not to run). A set: each existing map is asked about, with "Yes to
// all" and "No to all" while more follow; a map kept is taken out of `maps`
// with a note in `notes`; false when the user cancels or every map is kept.
bool AskBeforeReplacing(TDialogs& dialogs, QWidget* parent, std::vector<TPlannedMap>& maps, QStringList& notes);
