/*
 * Steps a SQLite statement forward and hands out the columns of its current row as values. The
 * constructor receives the first row already fetched, MoveNext() fetches the next, and Close()
 * runs when a step gives no row. From then on the null statement_ makes MoveNext() do nothing and
 * both field getters return empty fields.
 */
#include "RecordSet.h"

#include "NativePath.h"

#include <sqlite3.h>

namespace platform {

namespace {

QVariant ColumnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        // Texts come back from their stored bytes, so paths that are not UTF-8 survive.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // The length is asked for after the text, since sqlite3_column_text may convert the value
        // and so change its byte count.
        return FromNative(text, size_t(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArray(data, sqlite3_column_bytes(statement, column));
    }
    default:
        return QVariant();
    }
}

}  // namespace

RecordSet::RecordSet(std::shared_ptr<Connection> connection, Statement statement, bool hasRow)
    : connection_(std::move(connection)),
      statement_(std::move(statement)),
      fieldCount_(sqlite3_column_count(statement_.get())),
      eof_(!hasRow) {
    if (eof_) Close();
}

void RecordSet::MoveNext() {
    if (!statement_) return;
    const int rc = connection_->Step(statement_.get());
    if (rc == SQLITE_ROW) return;
    if (rc != SQLITE_DONE) {
        // The low byte of an extended result code is the primary one: 266 gives 10, SQLITE_IOERR.
        // The message is copied before Close() lets go of the connection.
        errorCode_ = rc & 0xff;
        errorMessage_ = QString::fromUtf8(sqlite3_errmsg(connection_->db));
    }
    Close();
}

DatabaseField RecordSet::Field(const QString& name) const {
    if (!statement_) return {};
    // Among columns with the same name the leftmost wins.
    for (int column = 0; column < fieldCount_; ++column) {
        if (QAnyStringView::compare(QUtf8StringView(sqlite3_column_name(statement_.get(), column)), name,
                                    Qt::CaseInsensitive) == 0)
            return DatabaseField(ColumnValue(statement_.get(), column));
    }
    return {};
}

DatabaseField RecordSet::IdxField(int index) const {
    if (!statement_ || index < 1 || index > fieldCount_) return {};
    return DatabaseField(ColumnValue(statement_.get(), index - 1));
}

void RecordSet::Close() {
    eof_ = true;
    statement_.reset();
    connection_.reset();
}

}  // namespace platform
