#pragma once
// Every modal box and outside call the windows make goes through TDialogs, so
// that tests can answer them without a person.
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class QDialog;
class QWidget;

// How far a long step has come, in a box shown once the step takes a while;
// its Cancel button stops the step.
class TProgress {
public:
    virtual ~TProgress() = default;
    // False once the user has cancelled.
    virtual bool Step(int done, int total) = 0;
};

// The point picker's title box: a title, and the code page the lists are
// written in, chosen among `CodePages` (another may be typed).
struct TTitleQuery {
    QString Caption;
    QString Prompt;
    QString Title;
    int MaxLength = 0;
    QStringList CodePages;
    QString CodePage;
    // The place clicked on the screen: the box opens beside it.
    QPoint Near;
};

// The answers of the question before a map of a set replaces an existing one.
enum class TReplaceAnswer {
    Yes,       // replace this map
    YesToAll,  // replace this and every later existing map of the set
    No,        // keep this map as it is: it is not made
    NoToAll,   // keep every existing map: only the new ones are made
    Cancel,    // make none
};

// The answers of the question about unsaved work.
enum class TSaveAnswer { Save, Discard, Cancel };

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // The chosen file's full path, or an empty text when the user cancels.
    // `filter` is in Qt's form: "name (*.ext);;name (*)". The box starts in
    // the folder `start` (when it exists), else where the last file of its
    // kind was.
    virtual QString OpenFile(QWidget* parent, const QString& filter, const QString& start = QString()) = 0;
    // Several files at once (the same filter and start); empty when the user cancels.
    virtual QStringList OpenFiles(QWidget* parent, const QString& filter, const QString& start = QString()) = 0;
    // A folder, starting at `start`; empty when the user cancels.
    virtual QString ChooseFolder(QWidget* parent, const QString& start) = 0;
    // A question with Yes and No; true for Yes. No is the default answer.
    virtual bool Ask(QWidget* parent, const QString& text) = 0;
    // Before a map of a set replaces an existing one: Yes, No and Cancel, with
    // "Yes to all" and "No to all" when `more` later maps exist too. Cancel
    // (Esc) is the default answer.
    virtual TReplaceAnswer AskReplace(QWidget* parent, const QString& text, bool more) = 0;
    // Unsaved work: Save, Discard or Cancel (the default, Esc).
    virtual TSaveAnswer AskSave(QWidget* parent, const QString& text) = 0;
    // No filter, no default extension, no question before replacing a file.
    // `suggested`: the file offered (its folder, when it exists, and its
    // name); empty: the last folder saved to.
    virtual QString SaveFile(QWidget* parent, const QString& suggested = QString()) = 0;
    // A title box: caption, prompt, an edit of at most `maxLength` characters
    // starting with `value` selected. True and the text on OK.
    virtual bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                            int maxLength) = 0;
    // The title box with the code pages; true and both on OK. By default the
    // title box alone, the code page kept.
    virtual bool InputTitle(QWidget* parent, TTitleQuery& query)
    {
        return InputQuery(parent, query.Caption, query.Prompt, query.Title, query.MaxLength);
    }
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // A failure, as the default handler of the program shows it: led by what
    // happened and what to do (FailureMessage), the failure's words after.
    void ShowError(QWidget* parent, const QString& failure);
    // Runs a window modally and returns when it is closed.
    virtual void ShowModal(QDialog& dialog) = 0;
    // Hands a link (a "mailto:" text, a folder's "file:" URL) to the desktop;
    // false when nothing there took it.
    virtual bool OpenUrl(const QString& url) = 0;
    // A progress box for a step that may take long, saying what it does.
    virtual std::unique_ptr<TProgress> StartProgress(QWidget* parent, const QString& text) = 0;

protected:
    // Shows `message`, made of `failure` by ShowError.
    virtual void ShowFailure(QWidget* parent, const QString& failure, const QString& message) = 0;
};

// The real boxes of the desktop. The file boxes start in the folder of the
// last file chosen with them (remembered between starts).
class TQtDialogs final : public TDialogs {
public:
    QString OpenFile(QWidget* parent, const QString& filter, const QString& start = QString()) override;
    QStringList OpenFiles(QWidget* parent, const QString& filter, const QString& start = QString()) override;
    QString ChooseFolder(QWidget* parent, const QString& start) override;
    bool Ask(QWidget* parent, const QString& text) override;
    TReplaceAnswer AskReplace(QWidget* parent, const QString& text, bool more) override;
    TSaveAnswer AskSave(QWidget* parent, const QString& text) override;
    QString SaveFile(QWidget* parent, const QString& suggested = QString()) override;
    bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                    int maxLength) override;
    bool InputTitle(QWidget* parent, TTitleQuery& query) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowModal(QDialog& dialog) override;
    bool OpenUrl(const QString& url) override;
    std::unique_ptr<TProgress> StartProgress(QWidget* parent, const QString& text) override;

protected:
    void ShowFailure(QWidget* parent, const QString& failure, const QString& message) override;
};
