/*
 * Keeps the value asked for apart from the one drawn: a change of the drawn value is announced at
 * once, while QProgressBar's own copy catches up just before painting or after a new maximum.
 */
#include "ProgressBar.h"

#include <QSignalBlocker>
#include <QStyleOptionProgressBar>
#include <algorithm>

namespace platform {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    QProgressBar::setValue(0);
    setTextVisible(false);
}

void ProgressBar::setMaximum(int maximum) {
    if (maximum == this->maximum()) return;
    // The attribute alone, not setUpdatesEnabled(), which would ask for a repaint of its own.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QProgressBar::setMaximum(maximum);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    ShowValue();
    SyncShown();  // QProgressBar resets a value that the new maximum leaves outside
}

void ProgressBar::setValue(int value) {
    if (value == value_) return;
    value_ = value;
    ShowValue();
}

void ProgressBar::ShowValue() {
    // With value_ 150 and a maximum of 100 this gives 100; raising the maximum to 200 then gives
    // 150.
    const int shown = std::min(value_, maximum());
    if (shown == shown_) return;
    shown_ = shown;
    update();
    emit valueChanged(shown);
}

void ProgressBar::SyncShown() {
    if (QProgressBar::value() == shown_) return;
    // ShowValue() has already told the listeners, so QProgressBar's own signal would repeat it.
    const QSignalBlocker quiet(this);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QProgressBar::setValue(shown_);
    setAttribute(Qt::WA_UpdatesDisabled, false);
}

void ProgressBar::paintEvent(QPaintEvent* event) {
    SyncShown();
    QProgressBar::paintEvent(event);
}

void ProgressBar::initStyleOption(QStyleOptionProgressBar* option) const {
    QProgressBar::initStyleOption(option);
    // With both ends 0 the style gets the range 0 to 1 at progress 0; maximum() itself stays 0.
    if (option->maximum == option->minimum) {
        option->maximum = option->minimum + 1;
        option->progress = option->minimum;
    }
}

}  // namespace platform
