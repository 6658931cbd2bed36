#pragma once
// The point picker: the source picture at full size in a scrolling area; a
// click asks for a title and appends "title:X,Y" to the list it was opened on.
// Marks are drawn into the picker's own copy of the picture.
#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QString>

class QPlainTextEdit;
class TDialogs;

// Image1: shows the picture unscaled; paints only what is exposed, so a map
// of any size scrolls at the cost of the visible part.
class TPickerImage final : public QWidget {
    Q_OBJECT
public:
    explicit TPickerImage(QWidget* parent = nullptr);
    void SetPicture(const QImage* picture);

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const QImage* FPicture = nullptr;
};

// ScrollBox1: scroll bars over its one child, plus ScrollBy, which moves the
// child without bounds (the lime background shows past its edges).
class TPickerScrollBox final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPickerScrollBox(QWidget* parent = nullptr);
    void SetChild(QWidget* child);
    // Call when the child's size changes.
    void UpdateRange();
    void ScrollBy(int dx, int dy);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();

    QWidget* FChild = nullptr;
    QPoint FShift;  // what ScrollBy has moved the child by
};

class TForm2 final : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(TDialogs& dialogs, QWidget* parent = nullptr);

    // Loads the picture anew, keeps `points` as the list and marks its places.
    // Throws on a picture that cannot be loaded or a line with a bad number.
    void ShowPoints(const QString& path, QPlainTextEdit* points);
    static void ParsePoint(const QString& line, QString& title, int& x, int& y);
    void DrawPoint(const QString& title, int x, int y);
    void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);

    const QImage& Picture() const { return FPicture; }

    TPickerScrollBox* ScrollBox1;
    TPickerImage* Image1;
    QPlainTextEdit* Points = nullptr;  // not owned; the memo of the main window

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TDialogs& FDialogs;
    QImage FPicture;
};
