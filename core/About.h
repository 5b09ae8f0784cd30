#pragma once
// The About box: product name, the home page as a link, and the version text. One shared instance
// through platform::Implicit<About>; closing it destroys it. GUI thread only.
#include <QWidget>

class QLabel;

class About : public QWidget {
    Q_OBJECT
public:
    About();

    // Fills the three texts from the Code globals.
    void Event_Open();

    // The link: a press on the label is taken, and its release opens the home page wherever it happens.
    bool stHomePage_MouseDown(int x, int y);
    void stHomePage_MouseUp(int x, int y);

    QLabel* stProgramName = nullptr;
    QLabel* stHomePage = nullptr;
    QLabel* stVersion = nullptr;
};
