#pragma once
// Screenshots of the main window's set summary and close question, for
// checking the layout under a real X server.
#include <QString>
#include <QStringList>

class TForm1;

// Makes a map of each picture (64-pixel tiles, in a scratch folder), saves
// the screen with the set's box as DIR/set-box.png, the window with the set's
// summary as DIR/set-summary.png (and DIR/set-summary-large.png, the window
// larger), then adds a place to the waymarks, closes the window and saves the
// screen with the question about the unsaved list as DIR/close-question.png,
// answers Cancel and quits.
void TakeSetScreenshots(TForm1& form, const QString& dir, const QStringList& pictures);
