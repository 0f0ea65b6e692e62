#pragma once
// The machine-wide settings store: a file-backed registry of keys holding typed values
// (strings and 32-bit numbers). Key paths use "\" between their names and, like value
// names, are compared without regard to letter case. The results are the error codes
// the callers expect of a registry: 0 success, 2 not found, 5 access denied.
#include <QString>
#include <QtGlobal>

namespace platform::MachineStore {

constexpr long kSuccess = 0;
constexpr long kNotFound = 2;
constexpr long kAccessDenied = 5;
constexpr long kInvalidData = 13;

enum ValueType : int { kNone = 0, kString = 1, kDword = 4 };

struct Value {
    ValueType type = kNone;
    QString text;        // kString
    quint32 number = 0;  // kDword
};

// The folder that holds the store: $TOLVANE_MACHINE_STORE when set, else
// /etc/xdg/Tolvane. Tests point it at a temporary folder.
QString RootFolder();
void SetRootFolder(const QString& folder);

// Behaves as an account without write rights (tests; a root account can write anywhere).
void SetWriteDenied(bool denied);

// kSuccess when the key exists, kNotFound when it (or a parent) does not.
long OpenKey(const QString& keyPath);
// Creates the key and its parents when missing.
long CreateKey(const QString& keyPath);
long DeleteKey(const QString& keyPath);

long QueryValue(const QString& keyPath, const QString& name, Value& value);
long SetString(const QString& keyPath, const QString& name, const QString& text);
long SetDword(const QString& keyPath, const QString& name, quint32 number);

}  // namespace platform::MachineStore
