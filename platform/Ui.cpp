#include "Ui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace platform {
namespace {

// Runs a dialog modally. A dialog is never the last window whose closing ends the program: a message
// shown at start-up, before any window is visible, must not quit.
int Exec(QDialog& dialog) {
    dialog.setAttribute(Qt::WA_QuitOnClose, false);
    return dialog.exec();
}

// The real dialogs of Qt. Folders are chosen through QFileDialog, whose paths are texts; the lossless
// conversion keeps names that are not valid UTF-8 intact where Qt passes them through.
class QtUi : public Ui {
public:
    void MsgBox(const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        Exec(box);
    }

    Answer OkCancel(const QString& text, const QString& title) override {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                        QApplication::activeWindow());
        return Exec(box) == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
    }

    FolderItemPtr SelectFolder(const FolderItemPtr& initial, const QString& actionCaption,
                               const QString& title) override {
        QFileDialog dialog(QApplication::activeWindow(), title);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!actionCaption.isEmpty()) dialog.setLabelText(QFileDialog::Accept, actionCaption);
        if (initial) dialog.setDirectory(initial->AbsolutePath());
        return Chosen(dialog);
    }

    FolderItemPtr GetOpenFile(const QString& title) override {
        QFileDialog dialog(QApplication::activeWindow(), title);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return Chosen(dialog);
    }

    void ShowURL(const QString& url) override { QDesktopServices::openUrl(QUrl(url)); }

    void Launch(const FolderItem& item) override {
        // Built from the native bytes, so that a name that is not UTF-8 reaches the launcher as it is.
        QDesktopServices::openUrl(QUrl::fromEncoded("file://" + item.NativePath().toPercentEncoding("/")));
    }

    void Beep() override { QApplication::beep(); }

private:
    static FolderItemPtr Chosen(QFileDialog& dialog) {
        if (Exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return nullptr;
        return GetFolderItem(dialog.selectedFiles().constFirst());
    }
};

std::unique_ptr<Ui>& Current() {
    static std::unique_ptr<Ui> current;
    return current;
}

}  // namespace

Ui& ui() {
    auto& current = Current();
    if (!current) current = std::make_unique<QtUi>();
    return *current;
}

void SetUi(std::unique_ptr<Ui> replacement) { Current() = std::move(replacement); }

}  // namespace platform
