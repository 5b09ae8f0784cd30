/*
 * Converts the stored value anew at each read: integer and boolean reads choose by its type and
 * give 0 or false for types they do not list, while text and double reads leave the conversion to
 * QVariant.
 */
#include "DatabaseField.h"

namespace platform {

QString DatabaseField::StringValue() const {
    return value_.toString();
}

int64_t DatabaseField::IntegerValue() const {
    switch (value_.typeId()) {
    case QMetaType::LongLong:
        return value_.toLongLong();
    case QMetaType::Double:
        return int64_t(value_.toDouble());
    case QMetaType::QString: {
        const QString text = value_.toString().trimmed();
        bool whole = false;
        const qlonglong number = text.toLongLong(&whole);
        // "12" keeps all 64 bits as a whole number; "3.7" is not one, so it goes through double
        // and is cut to 3.
        return whole ? number : int64_t(text.toDouble());
    }
    default:
        return 0;
    }
}

double DatabaseField::DoubleValue() const {
    return value_.toDouble();
}

bool DatabaseField::BooleanValue() const {
    switch (value_.typeId()) {
    case QMetaType::LongLong:
        return value_.toLongLong() != 0;
    case QMetaType::Double:
        return value_.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value_.toString();
        return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
    }
    default:
        return false;
    }
}

}  // namespace platform
