#pragma once
// The columns of one row to insert with SQLiteDatabase::InsertRecord, set by name (a name set again,
// in any case, keeps its first place and takes the new value).
#include <QString>
#include <QVariant>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

class DatabaseRecord {
public:
    void Column(const QString& name, const QString& value);
    void IntegerColumn(const QString& name, int64_t value);
    void BooleanColumn(const QString& name, bool value);
    const std::vector<std::pair<QString, QVariant>>& Columns() const { return columns_; }

private:
    void Set(const QString& name, QVariant value);
    std::vector<std::pair<QString, QVariant>> columns_;
};

}  // namespace platform
