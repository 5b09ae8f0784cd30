#pragma once
// One value of a record set's current row, kept as SQLite gave it: an integer, a double, a text, a blob
// or NULL. The conversions below are the ones the program's code expects when it reads settings.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <utility>

namespace platform {

class DatabaseField {
public:
    DatabaseField() = default;
    explicit DatabaseField(QVariant value) : value_(std::move(value)) {}
    QString StringValue() const;     // NULL gives ""
    int64_t IntegerValue() const;    // NULL or non-numeric text gives 0
    double DoubleValue() const;
    bool BooleanValue() const;       // integers: non-zero; texts: "true"/"1" in any case
    bool IsNull() const { return value_.isNull(); }
    const QVariant& Value() const { return value_; }

private:
    QVariant value_;
};

}  // namespace platform
