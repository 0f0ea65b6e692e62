// Conversions of property values as late binding makes them.
#include <QVariant>
#include <gtest/gtest.h>

#include "timer/VariantCoerce.h"

using ticklet::Coercion;

// Each row holds an input, the expected result code and the expected number. The rows fix the
// rules of ToLong: an empty variant is 0, True is -1, text is trimmed and parsed as a number, and
// range is judged separately from form, so "3000000000" is an Overflow while "12abc" is a
// TypeMismatch.
TEST(VariantCoerce, ToLongConvertsRoundsAndRefuses) {
    struct Case {
        QVariant in;
        Coercion result;
        // Compared only for rows that expect Ok; the 0 in the refused rows is a filler and says
        // nothing about what ToLong leaves in its output.
        qint32 out;
    };
    const Case cases[] = {
        {QVariant(), Coercion::Ok, 0},
        {QVariant(1000), Coercion::Ok, 1000},
        {QVariant(-5), Coercion::Ok, -5},
        {QVariant(true), Coercion::Ok, -1},
        {QVariant(false), Coercion::Ok, 0},
        {QVariant(QStringLiteral(" 1500 ")), Coercion::Ok, 1500},
        {QVariant(QStringLiteral("True")), Coercion::Ok, -1},
        {QVariant(2.5), Coercion::Ok, 2},  // halves go to the even neighbour
        {QVariant(3.5), Coercion::Ok, 4},
        {QVariant(-2.5), Coercion::Ok, -2},
        {QVariant(QStringLiteral("2.5")), Coercion::Ok, 2},
        {QVariant(QStringLiteral("1e3")), Coercion::Ok, 1000},
        {QVariant(qlonglong(2147483647)), Coercion::Ok, 2147483647},
        {QVariant(qlonglong(2147483648LL)), Coercion::Overflow, 0},
        {QVariant(qlonglong(-2147483649LL)), Coercion::Overflow, 0},
        {QVariant(3e9), Coercion::Overflow, 0},
        {QVariant(QStringLiteral("3000000000")), Coercion::Overflow, 0},
        {QVariant(QStringLiteral("abc")), Coercion::TypeMismatch, 0},
        {QVariant(QStringLiteral("")), Coercion::TypeMismatch, 0},
        {QVariant(QStringLiteral("12abc")), Coercion::TypeMismatch, 0},
    };
    for (const Case& c : cases) {
        qint32 out = 0;
        // The input is streamed as text so that a failing row can be told from the others in the
        // same loop.
        EXPECT_EQ(ticklet::ToLong(c.in, out), c.result) << c.in.toString().toStdString();
        if (c.result == Coercion::Ok) {
            EXPECT_EQ(out, c.out) << c.in.toString().toStdString();
        }
    }
}

// A number is True when it is not zero at its full width: 0.25 is not cut to 0 first, and 1
// shifted left by 40, whose low 32 bits are all zero, still counts as True. Text may be one of the
// words or a number.
TEST(VariantCoerce, ToBooleanTakesNumbersAndTheWords) {
    struct Case {
        QVariant in;
        Coercion result;
        bool out;
    };
    const Case cases[] = {
        {QVariant(), Coercion::Ok, false},
        {QVariant(true), Coercion::Ok, true},
        {QVariant(0), Coercion::Ok, false},
        {QVariant(5), Coercion::Ok, true},
        {QVariant(-1), Coercion::Ok, true},
        {QVariant(qulonglong(1) << 40), Coercion::Ok, true},
        {QVariant(0.0), Coercion::Ok, false},
        {QVariant(0.25), Coercion::Ok, true},
        {QVariant(QStringLiteral("True")), Coercion::Ok, true},
        {QVariant(QStringLiteral(" false ")), Coercion::Ok, false},
        {QVariant(QStringLiteral("0")), Coercion::Ok, false},
        {QVariant(QStringLiteral("-1")), Coercion::Ok, true},
        {QVariant(QStringLiteral("maybe")), Coercion::TypeMismatch, false},
    };
    for (const Case& c : cases) {
        bool out = false;
        EXPECT_EQ(ticklet::ToBoolean(c.in, out), c.result) << c.in.toString().toStdString();
        // As above, a refused conversion is checked by its code alone.
        if (c.result == Coercion::Ok) {
            EXPECT_EQ(out, c.out) << c.in.toString().toStdString();
        }
    }
}
