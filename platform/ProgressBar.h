#pragma once
// A progress bar for workers, which may set it as often as they like: setting it asks for one coalesced
// repaint at the next turn of the event loop. QProgressBar's own setters paint the window on the spot
// (synchronously) whenever the value reaches an end or moves a few pixels, and work out the bar's text
// to decide it; the setters here hide them, so set the bar through this type. valueChanged() is emitted
// as QProgressBar emits it, with the value shown. Starts at 0 of 100, without text. GUI thread only.
#include <QProgressBar>

namespace platform {

class ProgressBar : public QProgressBar {
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // A value above the maximum is kept and drawn as a full bar (QProgressBar would ignore it, or empty
    // the bar when the maximum is lowered below its value).
    void setMaximum(int maximum);
    void setValue(int value);
    int value() const { return value_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A bar with nothing to count (maximum 0) is drawn empty, where QProgressBar shows a busy bar.
    void initStyleOption(QStyleOptionProgressBar* option) const override;

private:
    // Hands the value shown to QProgressBar, without its repaint and signal: done before each paint
    // (and so at most once per turn of the event loop), as QProgressBar's setter costs far more than
    // the rest of a worker's step.
    void SyncShown();
    // The value shown changes to min(value_, maximum()): asks for a repaint and tells the listeners.
    void ShowValue();

    int value_ = 0;
    int shown_ = 0;  // min(value_, maximum()): what the bar draws
};

}  // namespace platform
