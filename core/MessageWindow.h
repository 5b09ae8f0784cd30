#pragma once
// What the two notice windows (Message, GetMessage) share: the application's menu bar above a resizable
// area, the editable text field efMessage with its contextual menu cmEdit (Cut, Copy, Paste, Clear,
// Cancel), and the "Go!" button that opens the notice's page. GUI thread only; closing destroys the window.
#include "LockedLayout.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QMenu;
class QPlainTextEdit;
class QPushButton;

class MessageWindow : public QWidget {
    Q_OBJECT
public:
    // The most of a notice that is shown, so that the field lays it out in a few milliseconds: the text
    // comes from outside, and 64 KiB of it (one line, or nothing but line breaks) would hold up the event
    // thread for a fifth of a second.
    static constexpr qsizetype kShownCharacters = 2048;
    static constexpr int kShownLines = 100;

    QString URL;                              // the notice's line 2, which "Go!" opens
    QPointer<QPlainTextEdit> ActiveControl;   // the field the contextual menu acts on; set by a contextual click

    QPlainTextEdit* efMessage = nullptr;
    QPushButton* pbGo = nullptr;
    QMenu* cmEdit = nullptr;

    // A contextual click in efMessage at `at` (in the field's viewport): opens cmEdit there and takes the
    // click.
    bool efMessage_MouseDown(QPoint at);
    // Opens URL + "?source=" + the product name in the browser, when URL is an http or https address;
    // any other address (it comes from outside) only beeps.
    void pbGo_Action();
    void cmEdit_Open();
    void cmEdit_Action(const QString& item);

    // The field's text: at most the first kShownCharacters characters and kShownLines lines of `text`,
    // whose CR line breaks become the field's own.
    void SetMessageText(const QString& text);
    QString MessageText() const;

protected:
    // `laidOut`: the area below the menu bar in the layout; `minimum`: the smallest it may become.
    MessageWindow(const QString& title, QSize laidOut, QSize minimum);
    // Builds efMessage and pbGo at their places.
    void AddMessageControls(QRect messagePlace, QRect goPlace);

    QWidget* client_ = nullptr;  // the parent of the controls, below the menu bar
    platform::LockedLayout layout_;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
