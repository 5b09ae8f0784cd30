/*
 * Supplies what the message windows share: a menu bar, a client area, a text field with its own
 * context menu, and a Go button. A derived constructor must call AddMessageControls before setting
 * text, since that creates the field. The event filter then re-applies the layout when the client
 * area resizes and replaces the field's standard context menu.
 */
#include "MessageWindow.h"

#include "Code.h"
#include "MenuBar1.h"
#include "Text.h"
#include "Ui.h"
#include "Widgets.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// StrictMode rejects a malformed address instead of repairing it. An ftp address fails on its
// scheme, and an http one with no host fails on the last test.
bool IsWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// The part of `text` that is shown: never a character's first half without its second.
QString Shown(const QString& text) {
    qsizetype end = std::min(text.size(), MessageWindow::kShownCharacters);
    int breaks = 0;
    // Setting end to the current position both stops the loop and leaves that break out: with a
    // limit of 3, "a\rb\rc\rd" is cut to "a\rb\rc".
    for (qsizetype at = 0; at < end; ++at)
        if (text[at] == QChar('\r') && ++breaks == MessageWindow::kShownLines) end = at;
    if (end > 0 && text[end - 1].isHighSurrogate()) --end;
    return text.left(end);
}

}  // namespace

MessageWindow::MessageWindow(const QString& title, QSize laidOut, QSize minimum) : layout_(laidOut) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);

    auto* bar = new QMenuBar(this);
    MenuBar1::Get().AttachTo(bar);
    client_ = new QWidget(this);
    client_->setFont(platform::ClassicFont(10));
    client_->setMinimumSize(minimum);
    client_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(bar);
    layout->addWidget(client_);

    // The bar's height is added so that the client area gets the laid-out size: 257 with a bar of
    // 22 makes a window 279 high.
    resize(laidOut.width(), laidOut.height() + bar->sizeHint().height());
    move(screen()->availableGeometry().center() - rect().center());
}

void MessageWindow::AddMessageControls(QRect messagePlace, QRect goPlace) {
    using enum platform::LockedLayout::Lock;
    efMessage = layout_.Add(new QPlainTextEdit(client_), messagePlace, Left | Top | Right | Bottom);
    efMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    efMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    efMessage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette colours = efMessage->palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    efMessage->setPalette(colours);
    efMessage->installEventFilter(this);
    // A context menu event can reach the field or its viewport, so both are watched.
    efMessage->viewport()->installEventFilter(this);

    pbGo = layout_.Add(new QPushButton("Go!", client_), goPlace, Bottom);
    pbGo->setAutoDefault(false);
    connect(pbGo, &QPushButton::clicked, this, &MessageWindow::pbGo_Action);

    cmEdit = new QMenu(this);
    // Rows are told apart by caption, so a caption changed in cmEdit_Open must change in
    // cmEdit_Action as well.
    connect(cmEdit, &QMenu::triggered, this, [this](QAction* row) { cmEdit_Action(row->text()); });
    cmEdit_Open();
}

bool MessageWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) layout_.Apply(client_->size());
    if (efMessage && (watched == efMessage || watched == efMessage->viewport()) &&
        event->type() == QEvent::ContextMenu) {
        // The global position is used because the event's own position is relative to whichever of
        // the two widgets received it.
        const QPoint at = efMessage->viewport()->mapFromGlobal(static_cast<QContextMenuEvent*>(event)->globalPos());
        return efMessage_MouseDown(at);
    }
    return QWidget::eventFilter(watched, event);
}

bool MessageWindow::efMessage_MouseDown(QPoint at) {
    // popup returns at once, so the field is remembered for cmEdit_Action, which runs when a row
    // is chosen.
    ActiveControl = efMessage;
    cmEdit->popup(efMessage->viewport()->mapToGlobal(at));
    return true;
}

void MessageWindow::pbGo_Action() {
    if (!IsWebAddress(URL)) {
        platform::ui().Beep();
        return;
    }
    platform::ui().ShowURL(URL + "?source=" + Code::AppName);
}

void MessageWindow::cmEdit_Open() {
    for (const char* row : {"Cut", "Copy", "Paste", "Clear", "-", "Cancel"}) {
        if (QByteArray(row) == "-") {
            cmEdit->addSeparator();
        } else {
            cmEdit->addAction(row);
        }
    }
}

void MessageWindow::cmEdit_Action(const QString& item) {
    // Null until the context menu has been opened once. "Cancel" matches no branch below and
    // merely closes the menu.
    if (!ActiveControl) return;
    if (platform::Same(item, "Cut")) {
        ActiveControl->cut();
    } else if (platform::Same(item, "Copy")) {
        ActiveControl->copy();
    } else if (platform::Same(item, "Paste")) {
        ActiveControl->paste();
    } else if (platform::Same(item, "Clear")) {
        ActiveControl->textCursor().removeSelectedText();
    }
}

void MessageWindow::SetMessageText(const QString& text) {
    // Shown counts CRs, so it must run before they become LFs; the other way round the line limit
    // would not apply.
    efMessage->setPlainText(Shown(text).replace(QChar('\r'), QChar('\n')));
}

// Gives the text as displayed: shortened by Shown and with LF line ends.
QString MessageWindow::MessageText() const { return efMessage->toPlainText(); }
