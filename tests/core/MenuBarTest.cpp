// The Edit items act on the text field that has the keyboard focus.
#include "MenuBar1.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

TEST(MenuBar1, EditItemsActOnTheFocusedTextField) {
    QLineEdit field;
    field.show();
    QApplication::setActiveWindow(&field);
    field.setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == &field; }));
    MenuBar1& menu = MenuBar1::Get();

    field.setText("alpha beta");
    field.setSelection(0, 5);
    menu.EditCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha");
    menu.EditCut->trigger();
    EXPECT_EQ(field.text(), " beta");
    field.setCursorPosition(field.text().size());
    menu.EditPaste->trigger();
    EXPECT_EQ(field.text(), " betaalpha");
    menu.EditUndo->trigger();
    EXPECT_EQ(field.text(), " beta");
    field.setSelection(0, 1);
    menu.EditClear->trigger();
    EXPECT_EQ(field.text(), "beta");
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha");  // Clear leaves the clipboard alone
    field.setCursorPosition(1);
    menu.EditClear->trigger();  // no selection: nothing to clear
    EXPECT_EQ(field.text(), "beta");
}
