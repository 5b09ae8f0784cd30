/*
 * Collects a row's values in the order their names were first set; each typed setter goes through
 * Set, whose linear search keeps names unique.
 */
#include "DatabaseRecord.h"

namespace platform {

void DatabaseRecord::Column(const QString& name, const QString& value) {
    Set(name, value);
}

void DatabaseRecord::IntegerColumn(const QString& name, int64_t value) {
    // int64_t may be long, which matches no QVariant constructor exactly; the cast settles the
    // choice.
    Set(name, qlonglong(value));
}

void DatabaseRecord::BooleanColumn(const QString& name, bool value) {
    Set(name, value);
}

void DatabaseRecord::Set(const QString& name, QVariant value) {
    for (auto& [column, current] : columns_) {
        if (column.compare(name, Qt::CaseInsensitive) == 0) {
            current = std::move(value);
            return;
        }
    }
    columns_.emplace_back(name, std::move(value));
}

}  // namespace platform
