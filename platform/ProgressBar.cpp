#include "ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <algorithm>

namespace platform {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setValue(0);
    setTextVisible(false);
}

void ProgressBar::setMaximum(int maximum) {
    if (maximum == this->maximum()) return;
    const int value = std::min(this->value(), maximum);
    setUpdatesEnabled(false);
    QProgressBar::setMaximum(maximum);
    QProgressBar::setValue(value);
    setUpdatesEnabled(true);
}

void ProgressBar::setValue(int value) {
    if (value == this->value()) return;
    setUpdatesEnabled(false);
    QProgressBar::setValue(value);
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
