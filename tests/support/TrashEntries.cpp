/*
 * Undoes a move to the Trash from its record alone: RestoreFromTrash reads the record through
 * ReadFile, checks it, renames the entry back and only then removes the record, so a failed rename
 * leaves the record in place.
 */
#include "TrashEntries.h"

#include <gtest/gtest.h>

#include <cstdio>

QByteArray ReadFile(const QByteArray& path) {
    QByteArray bytes;
    if (FILE* f = std::fopen(path.constData(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, qsizetype(n));
        std::fclose(f);
    }
    return bytes;
}

QByteArray RestoreFromTrash(const QByteArray& trash, const QByteArray& entry, const QDateTime& since,
                            const QByteArray& top) {
    const QByteArray infoPath = trash + "/info/" + entry + ".trashinfo";
    const QList<QByteArray> lines = ReadFile(infoPath).split('\n');
    // A record of three lines that ends in a newline splits into four pieces, the last one empty.
    if (lines.size() != 4 || lines[0] != "[Trash Info]" || !lines[1].startsWith("Path=") ||
        !lines[2].startsWith("DeletionDate=") || !lines[3].isEmpty()) {
        ADD_FAILURE() << "not a Trash record: " << infoPath.constData();
        return {};
    }
    const QDateTime deleted = QDateTime::fromString(QString::fromLatin1(lines[2].mid(13)), "yyyy-MM-ddTHH:mm:ss");
    // The record holds whole seconds, so the milliseconds of since are dropped: a deletion at
    // 12:00:05.900 is recorded as 12:00:05, which would otherwise lie before a since of
    // 12:00:05.700.
    EXPECT_TRUE(deleted.isValid() && deleted >= since.addMSecs(-since.time().msec()) &&
                deleted <= QDateTime::currentDateTime())
        << lines[2].constData();
    const QByteArray recorded = QByteArray::fromPercentEncoding(lines[1].mid(5));
    const QByteArray original = recorded.startsWith('/') ? recorded : top + '/' + recorded;
    if (std::rename((trash + "/files/" + entry).constData(), original.constData()) != 0) {
        ADD_FAILURE() << "cannot restore " << entry.constData() << " to " << original.constData();
        return {};
    }
    std::remove(infoPath.constData());
    return ReadFile(original);
}
