#pragma once
// A failure handed to the caller with a number and a description, the way the
// program's procedures report what they do not handle themselves.
#include <QString>
#include <exception>

namespace platform {

// Object-defined error numbers start here (as component errors do).
constexpr long kObjectErrorBase = static_cast<long>(0x80040000u);

class VbError : public std::exception {
public:
    VbError(long number, QString description, QString source = {})
        : number_(number), description_(std::move(description)), source_(std::move(source)),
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
