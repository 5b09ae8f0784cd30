#pragma once
// The old-database notice, shown instead of the main window when the database file exists but cannot be
// used: a text and a link to the upgrade page. One shared instance through platform::Implicit<ConvertDB>;
// closing it destroys it. GUI thread only.
#include <QWidget>

class QLabel;

class ConvertDB : public QWidget {
    Q_OBJECT
public:
    ConvertDB();

    // Puts the upgrade page's address into the link.
    void Event_Open();

    // The link: a press on the label is taken, and its release opens the label's text unchanged,
    // wherever it happens.
    bool stURL_MouseDown(int x, int y);
    void stURL_MouseUp(int x, int y);

    QLabel* StaticText1 = nullptr;
    QLabel* stURL = nullptr;
};
