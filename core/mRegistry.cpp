/*
 * Reads and writes single string values in two places: a machine-wide key below SOFTWARE and the
 * current user's QSettings. The machine-wide pair builds the same key path from trimmed names but
 * treats failure differently: reading throws to the caller, while writing asks the user and loops
 * until the write succeeds or the user gives up. The two sides meet in one flag, since a
 * machine-wide save reads and sets a per-user value to learn whether its question has been
 * silenced. The short per-user functions fix the product name and section and forward to the
 * general ones.
 */
#include "core/mRegistry.h"

#include <QSettings>

#include "core/modQuindle.h"
#include "core/platform/Errors.h"
#include "core/platform/MachineStore.h"
#include "core/platform/MsgBox.h"

namespace mRegistry {
namespace {

namespace store = platform::MachineStore;

// Blanks only, as the names were always trimmed; tabs stay.
QString TrimBlanks(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin) == QLatin1Char(' ')) ++begin;
    while (end > begin && s.at(end - 1) == QLatin1Char(' ')) --end;
    return s.mid(begin, end - begin);
}

// Writes the value once; the store's error code (0 on success).
long TryWrite(const QString& keyPath, const QString& key, const QString& setting) {
    // The key is created first so that a value can go into a section not yet there; a failure here
    // ends the attempt before the value is written.
    const long created = store::CreateKey(keyPath);
    if (created != store::kSuccess) return created;
    return store::SetString(keyPath, key, setting);
}

QString PermissionDeniedText() {
    return modQuindle::VersionInfo().productName +
           QStringLiteral(
               " requires read/write access to the system registry and hard drive in order to run properly.  "
               "This user account does not have the proper permissions set.  As a result some or all of your "
               "settings may not be properly saved.  Please contact your system administrator or change the "
               "permission settings for this account.") +
           QStringLiteral("\r\n\r\n") +
           QStringLiteral(
               "If you would like to prevent this error message from being displayed again, please press 'Ignore'.");
}

}  // namespace

QString MachineKeyPath(const QString& appName, const QString& section) {
    // Trimming here lets SaveRegSetting pass its names raw and still reach the key GetRegSetting
    // reads.
    return QStringLiteral("SOFTWARE\\") + TrimBlanks(modQuindle::VersionInfo().companyName) + QLatin1Char('\\') +
           TrimBlanks(appName) + QLatin1Char('\\') + TrimBlanks(section);
}

QString GetRegSetting(const QString& appName, const QString& section, const QString& key, const QString& defaultValue) {
    using platform::VbError;
    const QString app = TrimBlanks(appName);
    const QString sec = TrimBlanks(section);
    const QString name = TrimBlanks(key);
    if (app.isEmpty()) throw VbError(kErrEmptyAppName, QStringLiteral("AppName may not be empty"));
    if (sec.isEmpty()) throw VbError(kErrEmptySection, QStringLiteral("Section may not be empty"));
    if (name.isEmpty()) throw VbError(kErrEmptyKey, QStringLiteral("Key may not be empty"));

    const QString keyPath = MachineKeyPath(app, sec);
    const long opened = store::OpenKey(keyPath);
    if (opened == store::kNotFound) return defaultValue;
    // The store's code is added to the base, so code 5 reaches the caller as 0x800407D5.
    if (opened != store::kSuccess) {
        throw VbError(kErrOpenKeyBase + opened, QStringLiteral("Could not open registry section"));
    }
    store::Value value;
    // Any failed query gives the default, not only a missing value. The type is checked
    // afterwards, because only a value that was read has one.
    if (store::QueryValue(keyPath, name, value) != store::kSuccess) return defaultValue;
    if (value.type != store::kString) {
        throw VbError(kErrNotAStringBase + value.type, QStringLiteral("Registry data not a string"));
    }
    return value.text;
}

void SaveRegSetting(const QString& appName, const QString& section, const QString& key, const QString& setting) {
    const QString keyPath = MachineKeyPath(appName, section);
    const QString name = TrimBlanks(key);
    for (;;) {
        if (TryWrite(keyPath, name, setting) == store::kSuccess) return;
        // Asked only after a failed write, so a silenced user still gets a fresh attempt on every
        // save.
        if (GetUserSetting(kIgnorePermissionDenied, QStringLiteral("0")) == QLatin1String("1")) return;
        const platform::MsgBoxResult answer =
            platform::MsgBox(PermissionDeniedText(), platform::vbAbortRetryIgnore, QStringLiteral("Permission Denied"));
        if (answer == platform::vbRetry) continue;
        // Retry goes back to the write. Ignore stores the flag per user, away from the store that
        // just refused; Abort stores nothing, so the next failed save asks again.
        if (answer == platform::vbIgnore) SaveUserSetting(kIgnorePermissionDenied, QStringLiteral("1"));
        return;
    }
}

QString GetSetting(const QString& appName, const QString& section, const QString& key, const QString& defaultValue) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, modQuindle::VersionInfo().companyName, appName);
    settings.beginGroup(section);
    const QVariant v = settings.value(key);
    // A stored empty text is a valid value and is returned as such; the default applies only when
    // no value is found.
    return v.isValid() ? v.toString() : defaultValue;
}

void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& setting) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, modQuindle::VersionInfo().companyName, appName);
    settings.beginGroup(section);
    settings.setValue(key, setting);
    settings.sync();
}

QString GetUserSetting(const QString& key, const QString& defaultValue) {
    return GetSetting(modQuindle::VersionInfo().productName, kSettingsSection, key, defaultValue);
}

void SaveUserSetting(const QString& key, const QString& setting) {
    SaveSetting(modQuindle::VersionInfo().productName, kSettingsSection, key, setting);
}

}  // namespace mRegistry
