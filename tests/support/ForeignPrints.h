#pragma once
// Fingerprint files as another program writes them: made with SQLite itself, not through the program's
// database layer, which switches every file that it writes to WAL.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <utility>
#include <vector>

enum class Journal { Rollback, Wal };

// Creates the file at `path` with a table FingerPrint (with the primary key CRC unless `primaryKey` is
// false) whose CRC texts are `prints` in order (a null QVariant is NULL), keeping a rollback journal or a
// write-ahead log as `journal` says; the file's header must say the same. A failure fails the test.
void MakeForeignPrints(const QString& path, const std::vector<QVariant>& prints, Journal journal,
                       bool primaryKey = true);

// Creates the file at `path` by running `sql` (statements separated by ";") in SQLite itself. A failure
// fails the test.
void MakeForeignFile(const QString& path, const QByteArray& sql);

// The rows of the file's FingerPrint table, read as another program reads them; -1 when they cannot be.
int64_t ForeignPrintCount(const QString& path);

// The file format's write and read versions, header bytes 18 and 19: 1 and 1 for a rollback journal, 2 and
// 2 for WAL; {0, 0} when the file cannot be read.
std::pair<int, int> FormatVersions(const QString& path);
