#pragma once
// The seam for everything that would block on the user or leave the program: message boxes, folder and
// file dialogs, web pages, launching files and the beep. The program uses the real Qt implementation;
// tests install a scripted one (tests/support) that answers from a queue and records every call.
#include "FolderItem.h"

#include <QString>
#include <memory>

class QWidget;

namespace platform {

class Ui {
public:
    enum class Answer { Ok, Cancel };
    virtual ~Ui() = default;

    // A plain modal message box with one OK button.
    virtual void MsgBox(const QString& text) = 0;
    // A modal OK/Cancel box with the caution icon and a title.
    virtual Answer OkCancel(const QString& text, const QString& title) = 0;
    // The folder chooser; nullptr when the user cancels. `initial` may be null (the platform's default place).
    virtual FolderItemPtr SelectFolder(const FolderItemPtr& initial, const QString& actionCaption,
                                       const QString& title) = 0;
    // The open-file dialog for any file; nullptr when the user cancels.
    virtual FolderItemPtr GetOpenFile(const QString& title) = 0;
    virtual void ShowURL(const QString& url) = 0;
    // Opens a file or folder with its default application.
    virtual void Launch(const FolderItem& item) = 0;
    virtual void Beep() = 0;
};

// The one seam in use. Never null: the Qt implementation until a test installs another.
Ui& ui();
// Installs `replacement` (tests); passing nullptr brings back the Qt implementation.
void SetUi(std::unique_ptr<Ui> replacement);

// Shortcuts.
inline void MsgBox(const QString& text) { ui().MsgBox(text); }

}  // namespace platform
