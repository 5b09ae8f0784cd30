#pragma once
// Helpers shared by the tests: temporary folders, fixture files, and waiting on a condition while the
// event loop (and so the cooperative threads) runs.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

// Runs the event loop until `condition` holds or `timeoutMs` has passed; returns whether it held. The
// condition is looked at every few milliseconds, so the cooperative threads may have run on for a while
// past the moment it came true: what must see or act on a thread's work at a given point of it is set up
// before the work starts (a connection, a hand-over hook, a When).
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// Writes `content` to the file at native path `path` (creating folders on the way).
void WriteFile(const QByteArray& path, const QByteArray& content);
inline void WriteFile(const QString& path, const QByteArray& content) { WriteFile(path.toUtf8(), content); }

// The most memory the test's process has held at once so far, in bytes.
long PeakResidentBytes();

// How DamageLeafPage spoils a page.
enum class Damage {
    WholePage,   // garbage over the whole page: the page itself no longer reads
    RowHeaders,  // each row claims a longer header than the row holds: the page reads and its rows are
                 // counted, but none of them can be read
};

// Spoils the middle leaf page of `table` (a table of short rows that spans at least three leaf pages) in
// the database file at `path`, which no connection has open. A failure to do so fails the test.
void DamageLeafPage(const QString& path, const QString& table, Damage damage);

// A temporary folder that also serves as the application's folder (where Corvanite.sdb lies) and as
// XDG_DATA_HOME (so the Trash is the test's own). Removed with everything in it when destroyed.
class TestAppFolder {
public:
    TestAppFolder();
    QString Path() const { return dir_.path(); }   // without a trailing "/"
    QString DbPath() const { return dir_.path() + "/Corvanite.sdb"; }

private:
    QTemporaryDir dir_;
};

// Creates Corvanite.sdb in `folder` as the program's first start does (tables and settings row), points
// Code::fGlobalDB at it and makes the write token, free.
void CreateProgramDatabase(const TestAppFolder& folder);

// What a connection of the test's own reads from Code::fGlobalDB: every stored fingerprint in order, and
// the text of one column of the settings row ("?" when there is none). A failed connect fails the test.
QStringList StoredFingerprints();
QString StoredSetting(const QString& column);

// Another program's trigger on Code::fGlobalDB that drops every insert into Fingerprint without an error
// (`swallow` true), or its removal (false). A failure fails the test.
void SwallowFingerprintInserts(bool swallow);

// Failed expectations on texts print the texts, not their bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{ ";
    for (const QString& text : texts) *out << '"' << text.toStdString() << "\" ";
    *out << "}";
}
