#pragma once
// The end of the last run in the main window: what it made, where, and what
// to do next (open the folder, verify, show, remove an incomplete map).
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "generation/settings.h"
#include "ui/run_controller.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TDialogs;

class TRunSummary final : public QWidget {
    Q_OBJECT
public:
    TRunSummary(TDialogs& dialogs, QWidget* parent);

    // Shows how the maps of a run ended (`last`: the one the run ended on),
    // with the notes of the plan, here and in a box.
    void ShowRun(const std::vector<TMapRun>& maps, std::size_t last, const QStringList& planNotes);
    // A line while a set goes on (a map of it failed).
    void ShowInterim(const QString& text);
    // A summary belongs to the settings it was made with.
    void Clear();

    // Where "Show map" shows a map: the handler gets the descriptor's path.
    // Without one the button stays hidden.
    void SetShowMapHandler(std::function<void(const QString& mapPath)> handler);

    void OpenFolderClick();
    void VerifyClick();
    // "Remove": deletes the incomplete map a stopped or failed run left.
    void RemoveClick();

    // The rows of a set's maps (none for one map): the line of each with its
    // own "Verify", "Show map" and, for an incomplete map, "Remove"
    // (objectNames "Verify1", "ShowMap1", "Remove1", ... from the first map).
    int Rows() const { return static_cast<int>(FRows.size()); }
    QLabel* RowLabel(int row) const { return FRows.at(static_cast<std::size_t>(row)).Text; }

    // The height the summary lacks to show all its lines without scrolling.
    int MissingHeight() const;

    // The descriptor of the last map made whole; empty before.
    const QString& LastMap() const { return FLastMap; }
    // The incomplete map the last run left; empty when it left none.
    const QString& IncompleteMap() const { return FIncompleteMap; }
    // The code page the summary's maps were written in.
    const QString& CodePage() const { return FCodePage; }

    QLabel* Label19;
    QPushButton* Button7;  // "Open folder"
    QPushButton* Button8;  // "Verify"
    QPushButton* Button9;  // "Show map"
    QPushButton* Button10;  // "Remove": an incomplete map left by the run

private:
    // A map of a set and its own actions.
    struct TRow {
        TMapRun Map;
        QWidget* Widget = nullptr;
        QLabel* Text = nullptr;
        QPushButton* Verify = nullptr;
        QPushButton* Show = nullptr;
        QPushButton* Remove = nullptr;
    };

    // The map the actions act on: the one made, or the incomplete one left.
    QString SummaryMap() const;
    void UpdateActions();
    void ClearRows();
    void AddRow(const TMapRun& map, const QString& text);
    void UpdateRow(TRow& row);
    // Verifies the map at `descriptor`, read in the summary's code page; the
    // box names it when `named`.
    void Verify(const QString& descriptor, bool named = false);
    // Asks, then removes the incomplete map `m`; false when the user said no.
    bool RemoveIncomplete(const TMapRun& m);

    TDialogs& FDialogs;
    std::function<void(const QString&)> FShowMap;
    QString FLastMap;
    QString FCodePage;
    QString FIncompleteMap;
    GenerationSettings FIncompleteSettings;
    QScrollArea* FScroll;
    QVBoxLayout* FBody;  // Label19, then a set's rows
    std::vector<TRow> FRows;
};
