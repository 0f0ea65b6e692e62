/*
 * Turns a QVariant into a Boolean or a 32-bit integer by switching on its stored type. Text goes
 * through two stages, first the words True and False, then a number, and ToLong sends fractional
 * and textual numbers through one shared rounding step. The caller's result is written only when
 * Ok is returned, so after TypeMismatch or Overflow it still holds its earlier value.
 */
#include "timer/VariantCoerce.h"

#include <QLocale>
#include <QString>
#include <cfenv>
#include <cmath>

namespace ticklet {
namespace {

// Numbers are written with the C locale in stored values and in code.
bool ParseNumber(const QString& text, double& number) {
    bool ok = false;
    number = QLocale::c().toDouble(text.trimmed(), &ok);
    // Text that reads as an infinity or NaN counts as unparsable, so callers answer TypeMismatch
    // for it, not Overflow.
    return ok && std::isfinite(number);
}

bool ParseBooleanWord(const QString& text, bool& value) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    return false;
}

Coercion RoundToLong(double number, qint32& result) {
    // NaN would slip through the range test below, since both comparisons are false for it, and
    // the cast would then be undefined.
    if (!std::isfinite(number)) return Coercion::Overflow;
    // Halves go to the even neighbour, as integer conversion of late binding does.
    const int previous = std::fegetround();
    // nearbyint follows the thread's current rounding mode, so the mode is set for this one call
    // and then put back for the caller.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(number);
    std::fesetround(previous);
    // Tested after rounding: 2147483647.4 becomes 2147483647 and fits, while 2147483647.5 becomes
    // 2147483648 and overflows.
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return Coercion::Overflow;
    result = static_cast<qint32>(rounded);
    return Coercion::Ok;
}

}  // namespace

Coercion ToBoolean(const QVariant& value, bool& result) {
    if (!value.isValid() || value.isNull()) {
        result = false;
        return Coercion::Ok;
    }
    switch (value.typeId()) {
    case QMetaType::Bool: result = value.toBool(); return Coercion::Ok;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        result = value.toLongLong() != 0;  // any non-zero bit pattern stays non-zero
        return Coercion::Ok;
    case QMetaType::Double:
    case QMetaType::Float: result = value.toDouble() != 0.0; return Coercion::Ok;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString();
        if (ParseBooleanWord(text, result)) return Coercion::Ok;
        double number = 0;
        // Blank text is no number either, so it gives TypeMismatch, unlike an invalid value, which
        // gives false.
        if (!ParseNumber(text, number)) return Coercion::TypeMismatch;
        result = number != 0.0;
        return Coercion::Ok;
    }
    default: return Coercion::TypeMismatch;
    }
}

Coercion ToLong(const QVariant& value, qint32& result) {
    if (!value.isValid() || value.isNull()) {
        result = 0;
        return Coercion::Ok;
    }
    switch (value.typeId()) {
    case QMetaType::Bool: result = value.toBool() ? -1 : 0; return Coercion::Ok;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort: result = value.toInt(); return Coercion::Ok;
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong n = value.toLongLong();
        if (n < INT32_MIN || n > INT32_MAX) return Coercion::Overflow;
        result = static_cast<qint32>(n);
        return Coercion::Ok;
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong n = value.toULongLong();
        // Compared as unsigned, so 4294967295 overflows and does not wrap to -1; no lower bound is
        // needed.
        if (n > static_cast<qulonglong>(INT32_MAX)) return Coercion::Overflow;
        result = static_cast<qint32>(n);
        return Coercion::Ok;
    }
    case QMetaType::Double:
    case QMetaType::Float: return RoundToLong(value.toDouble(), result);
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString();
        bool word = false;
        if (ParseBooleanWord(text, word)) {
            result = word ? -1 : 0;
            return Coercion::Ok;
        }
        double number = 0;
        if (!ParseNumber(text, number)) return Coercion::TypeMismatch;
        // "999.5" gives 1000, while "1e10" parses but ends in Overflow.
        return RoundToLong(number, result);
    }
    default: return Coercion::TypeMismatch;
    }
}

}  // namespace ticklet
