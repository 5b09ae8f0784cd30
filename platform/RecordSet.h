#pragma once
// The rows of one query, read forward. Owns its statement until the rows are used up or it is closed,
// and keeps the connection open that long, even past the SQLiteDatabase that made it.
// Thread: the GUI thread only, like its connection.
#include "Connection.h"
#include "DatabaseField.h"

#include <QString>
#include <memory>

namespace platform {

class RecordSet {
public:
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    bool Eof() const { return eof_; }          // no current row
    void MoveNext();
    // The rows ended on a failed step (a damaged file, a read or memory failure) rather than after the
    // last row: not every row was read. Eof() holds then too. The code is SQLite's primary result code.
    bool Failed() const { return errorCode_ != 0; }
    int ErrorCode() const { return errorCode_; }
    QString ErrorMessage() const { return errorMessage_; }
    int FieldCount() const { return fieldCount_; }
    DatabaseField Field(const QString& name) const;  // by column name, ignoring case; a null field when absent
    DatabaseField IdxField(int index) const;         // 1-based
    void Close();                                    // gives the statement back at once

private:
    friend class SQLiteDatabase;
    // Takes over `statement`, already stepped once; `hasRow` tells whether that step gave a row.
    RecordSet(std::shared_ptr<Connection> connection, Statement statement, bool hasRow);

    std::shared_ptr<Connection> connection_;  // declared first: the statement goes back before it closes
    Statement statement_;
    int fieldCount_ = 0;
    bool eof_ = true;
    int errorCode_ = 0;
    QString errorMessage_;
};
using RecordSetPtr = std::shared_ptr<RecordSet>;

}  // namespace platform
