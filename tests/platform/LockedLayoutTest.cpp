/*
 * Gives the same starting rectangle to controls with different locks, then checks each geometry
 * after LockedLayout is applied to a larger window, a smaller one and its own size again.
 */
#include "LockedLayout.h"

#include <gtest/gtest.h>

#include <QWidget>

using platform::LockedLayout;

TEST(LockedLayout, ControlsFollowTheEdgesTheyAreLockedTo) {
    using enum LockedLayout::Lock;
    struct Case {
        int locks;
        QRect grown;   // the window 30 wider and 20 higher than its layout
        QRect shrunk;  // 10 narrower and 5 lower
    };
    const QRect place(10, 20, 100, 50);
    // With 30 more width, Left and Right together stretch the width from 100 to 130, while Right
    // alone keeps 100 and moves x from 10 to 40.
    const Case cases[] = {
        {0, place, place},
        {Left | Top, place, place},
        {Left | Right, {10, 20, 130, 50}, {10, 20, 90, 50}},
        {Right, {40, 20, 100, 50}, {0, 20, 100, 50}},
        {Top | Bottom, {10, 20, 100, 70}, {10, 20, 100, 45}},
        {Bottom, {10, 40, 100, 50}, {10, 15, 100, 50}},
        {Right | Bottom, {40, 40, 100, 50}, {0, 15, 100, 50}},
        {Left | Top | Right | Bottom, {10, 20, 130, 70}, {10, 20, 90, 45}},
        {Top | Right, {40, 20, 100, 50}, {0, 20, 100, 50}},
    };
    QWidget window;
    LockedLayout layout(QSize(400, 300));
    std::vector<QWidget*> controls;
    for (const Case& c : cases) controls.push_back(layout.Add(new QWidget(&window), place, c.locks));
    for (QWidget* control : controls) EXPECT_EQ(control->geometry(), place);

    layout.Apply({430, 320});
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(controls[i]->geometry(), cases[i].grown) << cases[i].locks;
    // Each result depends on the layout's own size, not the previous one: 390 counts as 10 below
    // 400, not 40 below 430.
    layout.Apply({390, 295});
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(controls[i]->geometry(), cases[i].shrunk) << cases[i].locks;
    layout.Apply({400, 300});
    for (QWidget* control : controls) EXPECT_EQ(control->geometry(), place);
}
