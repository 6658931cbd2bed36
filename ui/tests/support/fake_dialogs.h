#pragma once
// Dialogs answered by the test: each box takes the next prepared answer and
// records what it was asked.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "ui/dialogs.h"

class TFakeDialogs final : public TDialogs {
public:
    // Answers, taken front first; an empty path or std::nullopt cancels.
    QStringList OpenAnswers;
    QStringList SaveAnswers;
    // OpenFiles takes one answer of OpenAnswers: paths separated by '\n'.
    QStringList FolderAnswers;
    // Ask's answers; none left: No.
    QList<bool> AskAnswers;
    QList<std::optional<QString>> InputAnswers;
    QStringList CodePageAnswers;
    // AskReplace's answers; none left: Cancel.
    QList<TReplaceAnswer> ReplaceAnswers;
    // AskSave's answers; none left: Discard, as a window closed before the question was.
    QList<TSaveAnswer> SaveQuestionAnswers;
    // What ShowModal does with the window instead of running it.
    std::function<void(QDialog&)> OnModal;
    // A progress step with this count done or more is cancelled; -1: none.
    int CancelProgressAt = -1;
    // OpenUrl's answer: whether the desktop took the link.
    bool UrlOpens = true;

    // What was asked.
    QStringList OpenFilters;
    QStringList OpenStarts;  // the folder each open box started in
    int SaveCalls = 0;
    QStringList SaveSuggestions;
    QStringList FolderStarts;
    QStringList Questions;
    struct TReplaceCall {
        QString Text;
        bool More = false;
    };
    QList<TReplaceCall> ReplaceQuestions;
    QStringList SaveQuestions;
    struct TInputCall {
        QString Caption;
        QString Prompt;
        int MaxLength = 0;
    };
    QList<TInputCall> InputCalls;
    QList<TTitleQuery> TitleQueries;
    QStringList Messages;
    QStringList Errors;  // the failures as given
    QStringList ErrorMessages;  // as shown: led by what to do
    QStringList Urls;
    int ModalCalls = 0;
    QStringList ProgressTexts;
    int ProgressSteps = 0;

    QString OpenFile(QWidget*, const QString& filter, const QString& start = QString()) override
    {
        OpenFilters << filter;
        OpenStarts << start;
        return OpenAnswers.isEmpty() ? QString() : OpenAnswers.takeFirst();
    }
    QStringList OpenFiles(QWidget* parent, const QString& filter, const QString& start = QString()) override
    {
        const QString answer = OpenFile(parent, filter, start);
        return answer.isEmpty() ? QStringList() : answer.split(QLatin1Char('\n'));
    }
    QString ChooseFolder(QWidget*, const QString& start) override
    {
        FolderStarts << start;
        return FolderAnswers.isEmpty() ? QString() : FolderAnswers.takeFirst();
    }
    bool Ask(QWidget*, const QString& text) override
    {
        Questions << text;
        return !AskAnswers.isEmpty() && AskAnswers.takeFirst();
    }
    TReplaceAnswer AskReplace(QWidget*, const QString& text, bool more) override
    {
        ReplaceQuestions << TReplaceCall{text, more};
        return ReplaceAnswers.isEmpty() ? TReplaceAnswer::Cancel : ReplaceAnswers.takeFirst();
    }
    TSaveAnswer AskSave(QWidget*, const QString& text) override
    {
        SaveQuestions << text;
        return SaveQuestionAnswers.isEmpty() ? TSaveAnswer::Discard : SaveQuestionAnswers.takeFirst();
    }
    QString SaveFile(QWidget*, const QString& suggested = QString()) override
    {
        ++SaveCalls;
        SaveSuggestions << suggested;
        return SaveAnswers.isEmpty() ? QString() : SaveAnswers.takeFirst();
    }
    bool InputQuery(QWidget*, const QString& caption, const QString& prompt, QString& value, int maxLength) override
    {
        InputCalls << TInputCall{caption, prompt, maxLength};
        const std::optional<QString> answer = InputAnswers.isEmpty() ? std::nullopt : InputAnswers.takeFirst();
        if (!answer)
            return false;
        value = answer->left(maxLength);
        return true;
    }
    void ShowMessage(QWidget*, const QString& text) override { Messages << text; }
    // The title box with the code pages: the title from InputAnswers, the
    // code page from CodePageAnswers (none left: kept as offered).
    bool InputTitle(QWidget* parent, TTitleQuery& query) override
    {
        TitleQueries << query;
        const QString codePage = CodePageAnswers.isEmpty() ? query.CodePage : CodePageAnswers.takeFirst();
        if (!InputQuery(parent, query.Caption, query.Prompt, query.Title, query.MaxLength))
            return false;
        query.CodePage = codePage;
        return true;
    }
    void ShowModal(QDialog& dialog) override
    {
        ++ModalCalls;
        if (OnModal)
            OnModal(dialog);
    }
    bool OpenUrl(const QString& url) override
    {
        Urls << url;
        return UrlOpens;
    }
    std::unique_ptr<TProgress> StartProgress(QWidget*, const QString& text) override
    {
        ProgressTexts << text;
        return std::make_unique<TFakeProgress>(*this);
    }

protected:
    void ShowFailure(QWidget*, const QString& failure, const QString& message) override
    {
        Errors << failure;
        ErrorMessages << message;
    }

private:
    class TFakeProgress final : public TProgress {
    public:
        explicit TFakeProgress(TFakeDialogs& dialogs) : FDialogs(dialogs) {}
        bool Step(int done, int) override
        {
            ++FDialogs.ProgressSteps;
            return FDialogs.CancelProgressAt < 0 || done < FDialogs.CancelProgressAt;
        }

    private:
        TFakeDialogs& FDialogs;
    };
};
