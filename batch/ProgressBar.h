#pragma once
// A progress bar for workers: setting its maximum or value asks for one coalesced repaint at the next
// turn of the event loop, never a paint on the spot, so a worker may set it as often as it likes.
// GUI thread only.
#include <QWidget>

class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr) : QWidget(parent) {}

    int maximum() const { return maximum_; }
    void setMaximum(int maximum);
    int value() const { return value_; }
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int maximum_ = 100;
    int value_ = 0;
};
