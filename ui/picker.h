#pragma once
// The point picker: the source picture in a scrolling area, from 1:1 down to
// the whole picture in the window; a click asks for a title and appends
// "title:X,Y" to the list it was opened on. Marks are drawn over the picture
// at screen size, so they read the same at every zoom.
#include <QDateTime>
#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"

#include "ui/picker_image.h"
#include "ui/picture_view.h"
#include "ui/zoomed_picture.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TDialogs;

class TForm2 final : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(TDialogs& dialogs, QWidget* parent = nullptr);
    ~TForm2() override;

    // Opens the picture anew, keeps `points` as the list and marks its
    // places. Throws on a picture that cannot be loaded or a line with a bad
    // number; false when the user cancelled reading the picture. The picture
    // opens at fit, or where it was left when it is the same picture.
    bool ShowPoints(const QString& path, QPlainTextEdit* points);
    // The main window's two lists and its crop field: the list not on show is
    // drawn too, in its own colour, and the crop as a frame.
    void SetLists(QPlainTextEdit* waymarks, QPlainTextEdit* points, QLineEdit* crop);
    // Marks in red for waymarks, in blue for points, as the map viewer draws
    // them.
    static const QColor kWaymarkColour;
    static const QColor kPointColour;
    // The crop on show, in pixels of the picture; empty for none.
    QRect Crop() const { return FCrop; }
    // Every change of the list made here (add, move, delete) is undone and
    // redone whole, the list's text restored as it was.
    void Undo();
    void Redo();
    bool CanUndo() const { return !FUndo.empty(); }
    bool CanRedo() const { return !FRedo.empty(); }
    static void ParsePoint(const QString& line, QString& title, int& x, int& y);
    void DrawPoint(const QString& title, int x, int y);
    void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    // The picture view's zoom (TPictureView).
    void ZoomBy(int steps, QPoint at) { View->ZoomBy(steps, at); }
    void ZoomToFit() { View->ZoomToFit(); }
    // Moves mark `index` (and its line) to (x, y); removes it and its line.
    void MoveMark(int index, int x, int y);
    void DeleteMark(int index);
    // Where Shift+drag's rectangle goes: the main window's crop.
    void SetCropHandler(std::function<void(QRect)> handler) { FCropHandler = std::move(handler); }
    const std::vector<TPickerMark>& Marks() const { return FMarks; }

    const TPickerZoom& Zoom() const { return View->Zoom(); }
    QSize PictureSize() const { return FPicture ? FPicture->Size() : QSize(); }
    std::size_t PictureBytes() const { return FPicture ? FPicture->HeldBytes() : 0; }
    // The code page the titles must fit (the main window's choice).
    void SetCodePage(const std::string& codepage) { FCodePage = codepage; }
    const std::string& CodePage() const { return FCodePage; }
    // The main window's code-page box: the title box offers its code pages,
    // starting at its choice, and a code page chosen there is set in it.
    // Without it the title box offers the code page of SetCodePage, and
    // another may be typed.
    void SetCodePageBox(QComboBox* box);
    // Tests only: smaller blocks, cache and reduced copy.
    void SetPictureLimits(const TZoomedPictureLimits& limits) { FLimits = limits; }

    TPictureView* View;
    TPictureScrollBox* ScrollBox1;  // View's
    TPickerImage* Image1;
    QLabel* ListLine;  // which list a click adds to
    QLabel* StatusLine;  // View's
    QPlainTextEdit* Points = nullptr;  // not owned; the memo of the main window

signals:
    // A code page chosen in the title box, by its name.
    void CodePageChosen(const QString& codepage);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Asks the title of the place (x, y) until it is one the lists can hold
    // or the user cancels.
    bool AskTitle(int x, int y, QString& title);
    void PictureFailed(const QString& message);
    // Marks of the list's lines (the list on show, or the other one).
    static std::vector<TPickerMark> ListMarks(const QPlainTextEdit& list);
    // Before a change of the list: its text, for Undo.
    void Remember();
    void Restore(std::vector<QString>& from, std::vector<QString>& to);

    TDialogs& FDialogs;
    TZoomedPictureLimits FLimits;
    std::unique_ptr<TZoomedPicture> FPicture;
    std::vector<TPickerMark> FMarks;
    std::vector<TPickerMark> FOthers;  // the list not on show
    QPlainTextEdit* FWaymarks = nullptr;
    QPlainTextEdit* FPointList = nullptr;
    QLineEdit* FCropEdit = nullptr;
    QRect FCrop;
    std::vector<QString> FUndo;  // the list's text before each change
    std::vector<QString> FRedo;
    std::string FCodePage = kDefaultCodePage;
    QPointer<QComboBox> FCodePageBox;
    std::function<void(QRect)> FCropHandler;
    QPoint FHover{-1, -1};
    int FSelected = -1;  // the mark last clicked or moved: Delete removes it
    // The picture kept between openings: its path, size and time of change.
    QString FPath;
    qint64 FPathSize = -1;
    QDateTime FPathTime;

    bool FFailed = false;  // one message for a picture that fails to paint
};
