/*
 * Stands in for the user: each dialog method logs its call first, then answers from the front of
 * its queue without waiting. Both path dialogs share TakePath, and an answer is used up once
 * given.
 */
#include "ScriptedUi.h"

#include <memory>

ScriptedUi& ScriptedUi::Install() {
    // The reference is taken before the move, which leaves `ui` empty; it is good as long as the
    // platform keeps the object.
    auto ui = std::make_unique<ScriptedUi>();
    ScriptedUi& ref = *ui;
    platform::SetUi(std::move(ui));
    return ref;
}

void ScriptedUi::MsgBox(const QString& text) {
    calls << "MsgBox: " + text;
    messages << text;
}

platform::Ui::Answer ScriptedUi::OkCancel(const QString& text, const QString& title) {
    calls << "OkCancel: " + title + ": " + text;
    if (okCancelAnswers.empty()) return Answer::Cancel;
    Answer a = okCancelAnswers.front();
    okCancelAnswers.pop_front();
    return a;
}

// An empty queue and a queued "" both give nullptr, but the "" is removed, so the next call sees
// the answer after it.
static platform::FolderItemPtr TakePath(std::deque<QString>& queue) {
    if (queue.empty()) return nullptr;
    QString path = queue.front();
    queue.pop_front();
    if (path.isEmpty()) return nullptr;
    return platform::GetFolderItem(path);
}

platform::FolderItemPtr ScriptedUi::SelectFolder(const platform::FolderItemPtr& initial, const QString& actionCaption,
                                                 const QString&) {
    calls << "SelectFolder: " + (initial ? initial->AbsolutePath() : QString());
    lastSelectFolderCaption = actionCaption;
    return TakePath(folderAnswers);
}

platform::FolderItemPtr ScriptedUi::GetOpenFile(const QString&) {
    calls << "GetOpenFile";
    return TakePath(fileAnswers);
}

void ScriptedUi::ShowURL(const QString& url) { calls << "ShowURL: " + url; }

void ScriptedUi::Launch(const platform::FolderItem& item) { calls << "Launch: " + item.AbsolutePath(); }

void ScriptedUi::Beep() { calls << "Beep"; }
