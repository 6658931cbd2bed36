#pragma once
// Screenshots of the main window and the point picker, for checking the
// layout under a real X server (or wine).
#include <QString>

class TForm1;

// --screenshot DIR [PICTURE]: saves the main window as DIR/main.png and with
// its lists as DIR/points.png; with a picture, the point picker on it as
// DIR/picker-fit.png (the whole picture) and DIR/picker.png (1:1), then makes
// a JPEG map of the picture in a scratch folder and saves the window with the
// run's summary as DIR/summary.png; then quits (QCoreApplication::exit).
void TakeScreenshots(TForm1& form, const QString& dir, const QString& picture);
