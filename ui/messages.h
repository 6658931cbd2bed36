#pragma once
// What the windows say when something fails: first what happened and what to
// do, in the user's words, then the words of the part that failed as they
// stand, for a search or a report.
#include <QString>

// The failure text with a lead sentence for the failures a user can mend
// (disk full, permission denied, a file not found, a file that is no picture or
// a damaged one, too little memory), told by its first line:
// "LEAD\n\n(FAILURE)". Any other failure is returned as it is, and so is a
// report whose first line only heads its faults ("2 faults:").
QString FailureMessage(const QString& failure);

// Said when no file manager opened `folder`.
QString FolderNotOpenedMessage(const QString& folder);
