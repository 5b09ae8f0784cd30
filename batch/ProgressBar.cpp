/*
 * Keeps maximum and value exactly as set and fits them into range only when painting, so the
 * setters may be called in either order.
 */
#include "ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <algorithm>

void ProgressBar::setMaximum(int maximum) {
    if (maximum == maximum_) return;
    maximum_ = maximum;
    update();
}

void ProgressBar::setValue(int value) {
    if (value == value_) return;
    value_ = value;
    update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.minimum = 0;
    // A negative maximum becomes 0, since std::clamp below needs ordered bounds; with maximum 50,
    // a value of 80 draws as 50.
    option.maximum = std::max(maximum_, 0);
    option.progress = std::clamp(value_, 0, option.maximum);
    option.textVisible = false;
    option.state |= QStyle::State_Horizontal;
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
