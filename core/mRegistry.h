#pragma once
// The program's single stored values outside its configuration file: machine-wide
// strings (GetRegSetting, SaveRegSetting) in the machine-wide store, and per-user
// strings (GetSetting, SaveSetting) in the user's settings.
//
// Every value the program keeps there, with its default:
//   machine-wide "chkSplash"  "1" hides the splash window; read at start-up ("0")
//   machine-wide "showHelp"   "0" once the help file was opened by the help launcher
//   per-user "Language"       the interface language ("" marks the first run, else "English")
//   per-user "showHelp"       "1" until the help was shown at the first run ("1")
//   per-user "IgnorePermissionDeniedError"  "1" after the user chose Ignore ("0")
// All of them live under the product name and the section "Settings".
#include <QString>

namespace mRegistry {

// Section and value names used by the program.
inline const QString kSettingsSection = QStringLiteral("Settings");
inline const QString kChkSplash = QStringLiteral("chkSplash");
inline const QString kShowHelp = QStringLiteral("showHelp");
inline const QString kLanguage = QStringLiteral("Language");
inline const QString kIgnorePermissionDenied = QStringLiteral("IgnorePermissionDeniedError");

// Failures GetRegSetting hands to its caller (as platform::VbError).
constexpr long kErrEmptyAppName = 0x800403E8L;    // "AppName may not be empty"
constexpr long kErrEmptySection = 0x800403E9L;    // "Section may not be empty"
constexpr long kErrEmptyKey = 0x800403EAL;        // "Key may not be empty"
constexpr long kErrOpenKeyBase = 0x800407D0L;     // + the store's error: "Could not open registry section"
constexpr long kErrNotAStringBase = 0x800407D0L;  // + the value's type: "Registry data not a string"

// "SOFTWARE\<company>\<appName>\<section>", each name trimmed of blanks.
QString MachineKeyPath(const QString& appName, const QString& section);

// The machine-wide string value, or the default when its key or the value is missing.
// Throws platform::VbError for an empty name, a key that cannot be opened or a value
// that is not a string.
QString GetRegSetting(const QString& appName, const QString& section, const QString& key,
                      const QString& defaultValue = {});

// Writes a machine-wide string value. Without the rights to write, the user is asked
// (Abort, Retry, Ignore) unless an earlier Ignore silenced the question. Never throws.
void SaveRegSetting(const QString& appName, const QString& section, const QString& key, const QString& setting);

// The per-user store: values of the application appName, group section.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = {});
void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& setting);

// The per-user value under the product name and "Settings", as every caller uses it.
QString GetUserSetting(const QString& key, const QString& defaultValue = {});
void SaveUserSetting(const QString& key, const QString& setting);

}  // namespace mRegistry
