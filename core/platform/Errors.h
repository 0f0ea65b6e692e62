#pragma once
// A failure handed to the caller with a number and a description, the way the
// program's procedures report what they do not handle themselves.
#include <QString>
#include <exception>

namespace platform {

// Object-defined error numbers start here (as component errors do).
constexpr long kObjectErrorBase = static_cast<long>(0x80040000u);

// The classic runtime error numbers the program's failures carry.
constexpr long kErrInvalidCall = 5;     // "Invalid procedure call or argument"
constexpr long kErrOverflow = 6;        // "Overflow"
constexpr long kErrOutOfMemory = 7;     // "Out of memory"
constexpr long kErrSubscript = 9;       // "Subscript out of range"
constexpr long kErrTypeMismatch = 13;   // "Type mismatch"
constexpr long kErrFileAccess = 75;     // "Path/File access error"
constexpr long kErrObjectNotSet = 91;   // "Object variable or With block variable not set"
constexpr long kErrNoSuchMember = 438;  // "Object doesn't support this property or method"

class VbError : public std::exception {
public:
    VbError(long number, QString description, QString source = {})
        : number_(number),
          description_(std::move(description)),
          source_(std::move(source)),
          what_(description_.toUtf8()) {}
    long Number() const noexcept { return number_; }
    const QString& Description() const noexcept { return description_; }
    const QString& Source() const noexcept { return source_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    long number_;
    QString description_;
    QString source_;
    QByteArray what_;
};

}  // namespace platform
