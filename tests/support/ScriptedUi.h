#pragma once
// A Ui for tests and benchmarks: answers dialogs from queues the caller fills and records every call in
// order. An unexpected dialog (empty queue) answers Cancel / nullptr and is recorded like any other.
#include "Ui.h"

#include <QString>
#include <QStringList>
#include <deque>

class ScriptedUi : public platform::Ui {
public:
    // Installs a new ScriptedUi as the program's Ui and returns it (owned by the platform).
    static ScriptedUi& Install();

    // Answers, taken front first.
    std::deque<Answer> okCancelAnswers;
    std::deque<QString> folderAnswers;  // absolute paths; "" for Cancel
    std::deque<QString> fileAnswers;    // absolute paths; "" for Cancel

    // What happened, in order: "MsgBox: <text>", "OkCancel: <title>: <text>", "SelectFolder: <initial>",
    // "GetOpenFile", "ShowURL: <url>", "Launch: <path>", "Beep".
    QStringList calls;
    QStringList messages;  // the texts of MsgBox only
    QString lastSelectFolderCaption;

    void MsgBox(const QString& text) override;
    Answer OkCancel(const QString& text, const QString& title) override;
    platform::FolderItemPtr SelectFolder(const platform::FolderItemPtr& initial, const QString& actionCaption,
                                         const QString& title) override;
    platform::FolderItemPtr GetOpenFile(const QString& title) override;
    void ShowURL(const QString& url) override;
    void Launch(const platform::FolderItem& item) override;
    void Beep() override;
};
