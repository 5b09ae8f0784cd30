/*
 * Builds the File, Edit and Help menus once and lends them to the bars passed to AttachTo. Exit
 * and the editing items are connected here, while the Help items are only created and need their
 * handlers bound from outside. Editing commands look up the focused widget at the moment they are
 * triggered, which lets one shared action serve several windows.
 */
#include "MenuBar1.h"

#include "Application.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

QAction* AddItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut = {}) {
    QAction* item = menu->addAction(caption);
    item->setShortcut(shortcut);
    return item;
}

// The standard editing commands act on the text field that has the keyboard focus.
void EditFocused(const char* slot) {
    // The slot is found by name at run time, so different kinds of text field work without a cast;
    // a widget lacking that slot is left unchanged.
    if (QWidget* focused = QApplication::focusWidget()) QMetaObject::invokeMethod(focused, slot);
}

// Clear removes the selected text only: without a selection it does nothing.
void ClearFocusedSelection() {
    QWidget* focused = QApplication::focusWidget();
    // qobject_cast gives null for a null pointer, so having no focused widget falls through all
    // three tests.
    if (auto* line = qobject_cast<QLineEdit*>(focused)) {
        if (line->hasSelectedText()) line->del();  // del() alone takes the character after the cursor
    } else if (auto* text = qobject_cast<QTextEdit*>(focused)) {
        // textCursor() returns a copy, but the copy edits the same document, so the removal takes
        // effect without setting the cursor back.
        text->textCursor().removeSelectedText();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
        plain->textCursor().removeSelectedText();
    }
}

}  // namespace

// The first call must come after the QApplication exists, because the constructor makes widgets.
MenuBar1& MenuBar1::Get() {
    // Lives as long as the application; its menus are shared by every window that shows the bar.
    static MenuBar1* bar = new MenuBar1();
    return *bar;
}

MenuBar1::MenuBar1() {
    Untitled1();
    Untitled2();
    Untitled3();
}

void MenuBar1::Untitled1() {
    FileMenu = new QMenu(QStringLiteral("&File"));
    mExit = AddItem(FileMenu, QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // On macOS this role lets Qt move the item into the application menu.
    mExit->setMenuRole(QAction::QuitRole);
    connect(mExit, &QAction::triggered, this, &platform::Quit);
}

void MenuBar1::Untitled2() {
    EditMenu = new QMenu(QStringLiteral("&Edit"));
    EditUndo = AddItem(EditMenu, QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EditMenu->addSeparator();
    EditCut = AddItem(EditMenu, QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    EditCopy = AddItem(EditMenu, QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    EditPaste = AddItem(EditMenu, QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    EditClear = AddItem(EditMenu, QStringLiteral("Clear"));
    connect(EditUndo, &QAction::triggered, this, [] { EditFocused("undo"); });
    connect(EditCut, &QAction::triggered, this, [] { EditFocused("cut"); });
    connect(EditCopy, &QAction::triggered, this, [] { EditFocused("copy"); });
    connect(EditPaste, &QAction::triggered, this, [] { EditFocused("paste"); });
    connect(EditClear, &QAction::triggered, this, &ClearFocusedSelection);
}

void MenuBar1::Untitled3() {
    mHelp = new QMenu(QStringLiteral("Help"));
    mHelpPage = AddItem(mHelp, QStringLiteral("Go to Help Page"));
    mFarrowick = AddItem(mHelp, QStringLiteral("Go to Farrowick Page"));
    mHelp->addSeparator();
    mGetMessage = AddItem(mHelp, QStringLiteral("Get Message From Vantorel"));
    mHelp->addSeparator();
    mProgramFolder = AddItem(mHelp, QStringLiteral("Open Program Folder"));
    mAppDataFolder = AddItem(mHelp, QStringLiteral("Open App Data Folder"));
    mHelp->addSeparator();
    mAbout = AddItem(mHelp, QStringLiteral("About Corvanite"));
}

void MenuBar1::AttachTo(QMenuBar* bar) {
    // addMenu does not take ownership of a QMenu, so a window that closes destroys its own bar and
    // leaves the menus for the others.
    bar->addMenu(FileMenu);
    bar->addMenu(EditMenu);
    bar->addMenu(mHelp);
}
