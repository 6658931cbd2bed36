#pragma once
// The point picker's title box: the title of the place clicked and, below it,
// the code page the lists are written in, so that a title the code page
// cannot hold can be kept by choosing another code page there. It opens
// beside the place clicked, wide enough for its caption and its reason.
#include <QDialog>

#include "ui/dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TTitlePrompt final : public QDialog {
    Q_OBJECT
public:
    TTitlePrompt(QWidget* parent, const TTitleQuery& query);
    // The title and code page as the box holds them.
    void Take(TTitleQuery& query) const;

    QLabel* PromptLabel;
    QLineEdit* TitleEdit;
    QComboBox* CodePageBox;

private:
    // Beside `place` on the screen, inside the screen's free area.
    void PlaceNear(QPoint place);
};

// Runs the box; true and the answers in `query` on OK.
bool RunTitlePrompt(QWidget* parent, TTitleQuery& query);
