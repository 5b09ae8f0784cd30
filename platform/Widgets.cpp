/*
 * Builds and places the fixed-size parts of Qt windows: client areas, controls, frames, fonts and
 * text colours. Window placement runs through two helpers: RestoreGeometry picks a screen with
 * coordinates narrowed by ToInt, then fits each axis separately with FitSpan. Mouse handling goes
 * through an event filter, so a plain widget can react to presses without a subclass.
 */
#include "Widgets.h"

#include <QFrame>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <utility>

namespace platform {

namespace {

// Owned by the control it watches.
class MouseHandler : public QObject {
public:
    MouseHandler(QWidget* control, std::function<bool(QPoint)> down, std::function<void(QPoint)> up)
        : QObject(control), down_(std::move(down)), up_(std::move(up)) {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The answer doubles as the filter's result: true keeps the press from the control's own
        // handling, false lets it through.
        if (event->type() == QEvent::MouseButtonPress) return down_(At(event));
        if (event->type() == QEvent::MouseButtonRelease) {
            up_(At(event));
            return true;
        }
        return false;
    }

private:
    // The cast holds only for mouse events, so the event type must be checked first.
    static QPoint At(QEvent* event) { return static_cast<QMouseEvent*>(event)->position().toPoint(); }

    std::function<bool(QPoint)> down_;
    std::function<void(QPoint)> up_;
};

struct Span {
    int start, length;
};

// One side of a restored window on one axis of the area [areaStart, areaStart + areaLength).
Span FitSpan(std::int64_t start, std::int64_t length, int areaStart, int areaLength, int minimum) {
    // The minimum is applied last and so wins over the area: length 2000 in an area of 1000 gives
    // 1000, but 1200 with a minimum of 1200.
    const std::int64_t fitted = std::max<std::int64_t>(std::min<std::int64_t>(length, areaLength), minimum);
    const std::int64_t last = std::int64_t(areaStart) + areaLength - fitted;  // below areaStart when too long
    // std::clamp would need last >= areaStart, which fails for a span longer than the area. With
    // area 0 to 1000, start 900 and length 400, last is 600 and the span starts there.
    return {int(std::max<std::int64_t>(areaStart, std::min(start, last))), int(fitted)};
}

// Saturates, where a plain cast would wrap: 4294967296 becomes 2147483647, not 0.
int ToInt(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

void RestoreGeometry(QWidget* window, std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
    const QScreen* screen = QGuiApplication::screenAt(QPoint(ToInt(left), ToInt(top)));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;  // nowhere to show it: the window keeps its layout's geometry
    const QRect area = screen->availableGeometry();
    const Span x = FitSpan(left, width, area.left(), area.width(), window->minimumWidth());
    const Span y = FitSpan(top, height, area.top(), area.height(), window->minimumHeight());
    window->setGeometry(x.start, y.start, x.length, y.length);
}

QFont ClassicFont(int pixelSize) {
    QFont font;
    font.setFamilies({"Geneva", "DejaVu Sans Condensed"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

QWidget* FixedClientArea(QWidget* window, QMenuBar* bar, QSize size) {
    auto* client = new QWidget(window);
    client->setFixedSize(size);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(bar);
    layout->addWidget(client);
    // The window takes the layout's size hint, so the client's fixed size above determines it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return client;
}

void SetFixedGeometry(QWidget* control, const QRect& place) {
    control->setFixedSize(place.size());
    control->move(place.topLeft());
}

QFrame* GreyRectangle(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette colors = frame->palette();
    colors.setColor(QPalette::Window, QColor(224, 224, 224));
    colors.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(colors);
    // Without this a child widget leaves its background unpainted and the grey would not show.
    frame->setAutoFillBackground(true);
    return frame;
}

void SetTextColor(QWidget* control, const QColor& color) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, color);
    control->setPalette(palette);
}

void HandleMouse(QWidget* control, std::function<bool(QPoint)> down, std::function<void(QPoint)> up) {
    // Each call adds a filter, and Qt asks the newest first; an event it takes never reaches the
    // older ones.
    new MouseHandler(control, std::move(down), std::move(up));
}

}  // namespace platform
