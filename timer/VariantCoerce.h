#pragma once
// Conversions of property values the way late binding converts them: a property that
// takes a number also takes true (-1), "1000" or 999.5 (rounded to even), a Boolean
// property takes any number (non-zero is true) or the texts "True" and "False".
#include <QVariant>
#include <QtGlobal>

namespace ticklet {

enum class Coercion { Ok, TypeMismatch, Overflow };

// An empty (invalid) value converts to false.
Coercion ToBoolean(const QVariant& value, bool& result);
// An empty (invalid) value converts to 0.
Coercion ToLong(const QVariant& value, qint32& result);

}  // namespace ticklet
