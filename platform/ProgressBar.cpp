#include "ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <algorithm>

namespace platform {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    QProgressBar::setValue(0);
    setTextVisible(false);
}

void ProgressBar::setMaximum(int maximum) {
    if (maximum == this->maximum()) return;
    setUpdatesEnabled(false);
    QProgressBar::setMaximum(maximum);
    QProgressBar::setValue(std::min(value_, maximum));
    setUpdatesEnabled(true);
}

void ProgressBar::setValue(int value) {
    if (value == value_) return;
    value_ = value;
    setUpdatesEnabled(false);
    QProgressBar::setValue(std::min(value, maximum()));
    setUpdatesEnabled(true);
}

void ProgressBar::initStyleOption(QStyleOptionProgressBar* option) const {
    QProgressBar::initStyleOption(option);
    if (option->maximum == option->minimum) {
        option->maximum = option->minimum + 1;
        option->progress = option->minimum;
    }
}

}  // namespace platform
