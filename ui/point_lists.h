#pragma once
// The two point lists of the main window (waymarks and points), their files
// and the picker that adds places to them by clicking on the picture.
#include <QGroupBox>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TDialogs;
class TForm2;

class TPointLists final : public QGroupBox {
    Q_OBJECT
public:
    // `codePage` and `source` read the settings of the window as they are
    // when a list is loaded, saved or picked.
    TPointLists(TDialogs& dialogs, TForm2& picker, std::function<std::string()> codePage,
                std::function<QString()> source, QWidget* parent);

    // "Load...", "Save..." and "Add points..." for the list on show.
    void Button3Click();
    void Button4Click();
    void Button5Click();

    QPlainTextEdit* ActiveMemo() const;
    // The list format chosen (plain text only, for now).
    int Format() const;
    // Lists are not loaded during a run (they are read when it starts).
    void SetRunning(bool running);
    // Whether the lists hold edits not saved to a file (loading or saving a
    // list counts as saving it); an emptied list has nothing to lose.
    bool Unsaved() const;
    // Before the window closes: unsaved edits are asked about (Save, Discard,
    // Cancel); Save saves each such list to a file chosen for it. False: the
    // window stays open.
    bool MayClose();

    // Where the list boxes start (the output's maps/) and the map's name, which
    // the name offered for a saved list is made of.
    void SetFileHints(std::function<QString()> mapsFolder, std::function<QString()> mapName);
    // Both lists as a map holds them: nothing to lose on close.
    void SetLists(const QString& waymarks, const QString& points);

    // The room the window gives the group: the pages fill it.
    void Place(const QRect& geometry);

    QLabel* Label9;
    QComboBox* ComboBox5;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QPlainTextEdit* MemoW;
    QPlainTextEdit* MemoP;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;

private:
    const char* ListName(const QPlainTextEdit* memo) const;
    bool Unsaved(const QPlainTextEdit* memo) const;
    // Saves the memo's list to a file the user chooses; false when they cancel.
    bool SaveList(QPlainTextEdit* memo);

    TDialogs& FDialogs;
    TForm2& FPicker;
    std::function<std::string()> FCodePage;
    std::function<QString()> FSource;
    std::function<QString()> FMapsFolder = [] { return QString(); };
    std::function<QString()> FMapName = [] { return QString(); };
};
