/*
 * Moves the shared settings values between memory and the sections email, app and schdl of one
 * configuration file, and passes them on to whichever dialogs are registered. The load and save
 * functions first select the file, because the mINI calls name only section and key. The three
 * section saves gather their writes in a batch, commit it and report the outcome; the section
 * loads convert the stored texts and fill the dialog last. Damaged e-mail and application values
 * fall back to defaults with a log entry, whereas a bad scheduler value ends that load with a
 * message box.
 */
#include "core/mSettings.h"

#include <QLocale>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/mINI.h"
#include "core/mUtil.h"
#include "core/platform/AppPath.h"
#include "core/platform/Errors.h"
#include "core/platform/MsgBox.h"
#include "core/platform/SecretStore.h"

Q_LOGGING_CATEGORY(lcSettings, "tolvane.settings")

namespace mSettings {

QString EmailServer;
QString EmailPort;
int EmailAuth = 0;
QString EmailUserName;
QString EmailPassword;
QString EmailFromName;
QString EmailFromAddress;
int StartWithWindows = 0;
int CloseCompletely = 0;
int MinimizeToTray = 0;
bool ConfirmOnClose = false;
bool ExitOnClose = false;
int SchedulerEnabled = 0;
int ScheduleInterval = 0;
int ScheduleNotify = 0;
int ScheduleSound = 0;
QString ScheduleSoundFile;
ScheduleFeedList ScheduleList;

namespace {

const QString kEmail = QStringLiteral("email");
const QString kApp = QStringLiteral("app");
const QString kSchdl = QStringLiteral("schdl");
// Joins the four fields of a feed when saving and splits them when loading, so both sides must
// keep the same character.
constexpr QChar kFieldSeparator = QChar(5);

// Plain pointers that nothing here deletes; the load functions test them for null, so a dialog has
// to be unregistered before it goes away.
EmailSettingsDialog* g_emailDialog = nullptr;
AppSettingsDialog* g_appDialog = nullptr;
SchedulerDialog* g_schedulerDialog = nullptr;
EnableScheduleHook g_enableSchedule;

void UseConfigFile() { mINI::SetINIFile(ConfigFilePath(), kIniBufferSize); }

// True for an empty text as well, since there is no character to fail the test.
bool OnlyBlanks(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char(' '); });
}

// A text as a number the way the settings were always read: blanks around it allowed,
// an optional sign, decimals and an exponent; nothing else.
std::optional<double> Number(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A text as a 16-bit whole number (halves rounded to the even number); nullopt when it
// is not a number or does not fit.
std::optional<int> WholeNumber(const QString& text) {
    const std::optional<double> value = Number(text);
    if (!value) return std::nullopt;
    // Rounding comes before the range test: 2.5 gives 2 and 3.5 gives 4, while 32767.4 still fits
    // as 32767 and 32767.5 becomes 32768 and is refused.
    const double rounded = std::nearbyint(*value);  // the default rounding mode: to even
    if (rounded < -32768.0 || rounded > 32767.0) return std::nullopt;
    return static_cast<int>(rounded);
}

int WholeNumberOr(const QString& section, const QString& key, const QString& text, int fallback) {
    if (const std::optional<int> n = WholeNumber(text)) return *n;
    qCWarning(lcSettings).noquote() << QStringLiteral("%1: [%2] %3=\"%4\" is not a whole number; using %5")
                                           .arg(ConfigFilePath(), section, key, text)
                                           .arg(fallback);
    return fallback;
}

QString Scramble(const QString& text) { return mINI::ScrambleText(text, true); }

// The plain text of a scrambled e-mail value; a value that does not unscramble takes
// the fallback.
QString Unscrambled(const QString& key, const QString& stored, const QString& fallback) {
    // Just VbError is caught, so one damaged value costs only itself and the other keys still
    // load; any other exception passes to the caller.
    try {
        return mINI::ScrambleText(stored, false);
    } catch (const platform::VbError& e) {
        qCWarning(lcSettings).noquote() << QStringLiteral("%1: [email] %2 is damaged (%3); using the default")
                                               .arg(ConfigFilePath(), key, e.Description());
        return fallback;
    }
}

bool IsDigits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(),
                                          [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QString ReadPassword() {
    const QString stored = mINI::ReadINI(kEmail, QStringLiteral("pw"), QString());
    // The forms are told apart in turn: nothing stored, digits alone for the old scrambled form,
    // then the protected form. Reading never rewrites the file; the old form gives way to the
    // protected one at the next SaveEmailSettings that manages to protect and write the password.
    if (stored.isEmpty()) return {};
    // Older files kept the password scrambled like the other values.
    if (IsDigits(stored)) return Unscrambled(QStringLiteral("pw"), stored, QString());
    QString reason = QStringLiteral("the value has an unknown form");
    if (platform::IsProtectedSecret(stored)) {
        if (std::optional<QString> secret = platform::UnprotectSecret(stored, &reason)) return *secret;
    }
    qCWarning(lcSettings).noquote() << QStringLiteral(
                                           "%1: the SMTP password cannot be recovered (%2); it reads as empty")
                                           .arg(ConfigFilePath(), reason);
    return {};
}

// What a save reports: a refused write or an unprotected password replaces the
// "Done!" box (or goes to the log when no box is wanted).
void ReportSave(bool bShowMessage, bool written, const QString& writeError, const QString& doneText,
                const QString& passwordError = QString()) {
    // A refused write is tested first, because the second message says that the settings were
    // saved. Either failure returns before the "Done!" box, so one save gives at most one message.
    if (!written) {
        const QString text =
            QStringLiteral("The settings could not be saved to \"%1\".\r\n\r\n%2").arg(ConfigFilePath(), writeError);
        if (bShowMessage) {
            platform::MsgBox(text, platform::vbExclamation, QStringLiteral("Settings Not Saved!"));
        } else {
            qCWarning(lcSettings).noquote() << text;
        }
        return;
    }
    if (!passwordError.isEmpty()) {
        const QString text =
            QStringLiteral("The settings were saved, but the password could not be stored safely and was "
                           "not saved.\r\n\r\n%1")
                .arg(passwordError);
        if (bShowMessage) {
            platform::MsgBox(text, platform::vbExclamation, QStringLiteral("Password Not Saved!"));
        } else {
            qCWarning(lcSettings).noquote() << text;
        }
        return;
    }
    if (bShowMessage) platform::MsgBox(doneText, platform::vbInformation, QStringLiteral("Done!"));
}

[[noreturn]] void Fail(const QString& description) {
    throw platform::VbError(platform::kErrTypeMismatch, description, QStringLiteral("mSettings"));
}

int SchedulerNumber(const QString& key, const QString& defaultValue) {
    // The default takes the same conversion as a stored text, so it must itself be a whole number.
    // Unlike WholeNumberOr there is no fallback: a present but malformed text throws.
    const QString text = mINI::ReadINI(kSchdl, key, defaultValue);
    const std::optional<int> n = WholeNumber(text);
    if (!n) Fail(QStringLiteral("The value \"%1\" of the key %2 is not a whole number.").arg(text, key));
    return *n;
}

}  // namespace

// ---- ScheduleFeedList ----

FeedRecord& ScheduleFeedList::operator[](int i) {
    // Index 0 passes although it holds no feed. The test runs on the signed number, before the
    // cast would turn a negative index into a huge one.
    if (i < 0 || i > UBound())
        throw platform::VbError(platform::kErrSubscript, QStringLiteral("Subscript out of range"));
    return items_[static_cast<size_t>(i)];
}

const FeedRecord& ScheduleFeedList::operator[](int i) const {
    if (i < 0 || i > UBound())
        throw platform::VbError(platform::kErrSubscript, QStringLiteral("Subscript out of range"));
    return items_[static_cast<size_t>(i)];
}

void ScheduleFeedList::ReDimPreserve(int upperBound) {
    // One more than the last index, because element 0 is kept: a bound of 3 gives four elements,
    // and -2 gives one. Resizing may move the elements, so references taken earlier must not be
    // used afterwards.
    items_.resize(static_cast<size_t>(std::max(upperBound, 0)) + 1);
}

int ScheduleFeedList::Add(const FeedRecord& feed) {
    items_.push_back(feed);
    return UBound();
}

// ---- Registration ----

void SetEmailSettingsDialog(EmailSettingsDialog* dialog) { g_emailDialog = dialog; }
void SetAppSettingsDialog(AppSettingsDialog* dialog) { g_appDialog = dialog; }
void SetSchedulerDialog(SchedulerDialog* dialog) { g_schedulerDialog = dialog; }

EnableScheduleHook SetEnableScheduleHook(EnableScheduleHook hook) {
    EnableScheduleHook previous = std::move(g_enableSchedule);
    g_enableSchedule = std::move(hook);
    return previous;
}

QString ConfigFilePath() { return mUtil::ProgramFile(QLatin1String(kConfigFileName)); }

QString DefaultSoundFile() { return mUtil::ProgramFile(QStringLiteral("notify.wav")); }

// ---- E-mail settings ----

void SaveEmailSettings(bool bShowMessage) {
    UseConfigFile();
    // Read before anything is written, because the stored password is needed again if the new one
    // cannot be protected.
    const QString previous = mINI::ReadINI(kEmail, QStringLiteral("pw"), QString());
    QString passwordError;
    const QString password = OnlyBlanks(EmailPassword) ? QString() : EmailPassword;
    std::optional<QString> protectedPassword = platform::ProtectSecret(password, previous, &passwordError);
    if (!protectedPassword) {
        // Never readable in the file: without protection the new password is not stored,
        // and the one stored before stays as it was.
        protectedPassword = previous;
        if (passwordError.isEmpty()) passwordError = QStringLiteral("The password could not be protected.");
        if (!previous.isEmpty()) passwordError += QStringLiteral("\r\n\r\nThe password saved before is kept.");
    }

    // From here to Commit the writes belong to one batch, and its result decides for all seven
    // values what is reported.
    mINI::WriteBatch batch;
    mINI::WriteINI(kEmail, QStringLiteral("sv"), Scramble(EmailServer));
    mINI::WriteINI(kEmail, QStringLiteral("po"), Scramble(EmailPort));
    mINI::WriteINI(kEmail, QStringLiteral("au"), Scramble(QString::number(EmailAuth)));
    mINI::WriteINI(kEmail, QStringLiteral("us"), Scramble(EmailUserName));
    // Not scrambled like its neighbours. After a failed protection this writes the previous text
    // back unchanged.
    mINI::WriteINI(kEmail, QStringLiteral("pw"), *protectedPassword);
    mINI::WriteINI(kEmail, QStringLiteral("fn"), Scramble(EmailFromName));
    mINI::WriteINI(kEmail, QStringLiteral("fe"), Scramble(EmailFromAddress));
    QString writeError;
    const bool written = batch.Commit(&writeError);
    ReportSave(bShowMessage, written, writeError, QStringLiteral("Email Settings are Successfully Saved!"),
               passwordError);
}

void LoadEmailSettings(bool bFillDialog) {
    UseConfigFile();
    auto text = [](const char* key) {
        const QString name = QLatin1String(key);
        return Unscrambled(name, mINI::ReadINI(kEmail, name, QString()), QString());
    };
    EmailServer = text("sv");
    EmailPort = text("po");
    // Without a stored flag the server needs no login.
    const QString auth =
        Unscrambled(QStringLiteral("au"), mINI::ReadINI(kEmail, QStringLiteral("au"), Scramble(QStringLiteral("0"))),
                    QStringLiteral("0"));
    // Two steps can fall back to 0: the unscrambling above and the number conversion here. The
    // default given to ReadINI is itself scrambled, because whatever comes back is unscrambled.
    EmailAuth = WholeNumberOr(kEmail, QStringLiteral("au"), auth, 0);
    EmailUserName = text("us");
    EmailPassword = ReadPassword();
    EmailFromName = text("fn");
    EmailFromAddress = text("fe");

    if (bFillDialog && g_emailDialog != nullptr) {
        g_emailDialog->SetSmtpServer(EmailServer);
        g_emailDialog->SetPort(EmailPort);
        g_emailDialog->SetAuthentication(EmailAuth);
        g_emailDialog->SetUserName(EmailUserName);
        g_emailDialog->SetPassword(EmailPassword);
        g_emailDialog->SetFromName(EmailFromName);
        g_emailDialog->SetFromAddress(EmailFromAddress);
    }
}

// ---- Application settings ----

void SaveAppSettings(bool bShowMessage) {
    UseConfigFile();
    mINI::WriteBatch batch;
    mINI::WriteINI(kApp, QStringLiteral("autos"), StartWithWindows);
    mINI::WriteINI(kApp, QStringLiteral("close"), CloseCompletely);
    mINI::WriteINI(kApp, QStringLiteral("mins"), MinimizeToTray);
    QString writeError;
    const bool written = batch.Commit(&writeError);
    // The result is only reported. The start-up entry below is handled either way: a value of 1
    // sets it and any other number removes it, even when the file refused the settings.
    ReportSave(bShowMessage, written, writeError,
               QStringLiteral("Application Settings successfully saved to Application Configuration File."));
    // Written or deleted on every save, so that the entry always matches the setting.
    mUtil::SetStartupOption(QLatin1String(kStartupValueName), QLatin1String(kStartupExeName), platform::ProgramFolder(),
                            QLatin1String(kStartupArguments), StartWithWindows == 1);
}

void LoadAppSettings(bool bFillDialog) {
    UseConfigFile();
    auto number = [](const char* key, const char* defaultValue) {
        const QString name = QLatin1String(key);
        // One default serves twice: ReadINI returns it for a missing key, and its number replaces
        // a text that does not convert.
        const QString fallback = QLatin1String(defaultValue);
        return WholeNumberOr(kApp, name, mINI::ReadINI(kApp, name, fallback), fallback.toInt());
    };
    StartWithWindows = number("autos", "0");
    CloseCompletely = number("close", "0");
    MinimizeToTray = number("mins", "1");

    if (bFillDialog && g_appDialog != nullptr) {
        g_appDialog->SetStartWithWindows(StartWithWindows);
        g_appDialog->SetCloseOption(0, CloseCompletely == 1);
        g_appDialog->SetCloseOption(1, MinimizeToTray == 1);
    }
}

// ---- Scheduler settings ----

void SaveSchedulerSettings(bool bShowMessage) {
    UseConfigFile();
    // Opened before the section is deleted, so that emptying it and refilling it fall under the
    // same commit.
    mINI::WriteBatch batch;
    // Entries of a longer earlier list must not survive.
    mINI::DeleteINISection(kSchdl);
    mINI::WriteINI(kSchdl, QStringLiteral("ena"), SchedulerEnabled);
    mINI::WriteINI(kSchdl, QStringLiteral("frq"), ScheduleInterval);
    mINI::WriteINI(kSchdl, QStringLiteral("alr"), ScheduleNotify);
    mINI::WriteINI(kSchdl, QStringLiteral("snd"), ScheduleSound);
    mINI::WriteINI(kSchdl, QStringLiteral("sfl"), ScheduleSoundFile);
    // Starts at 1 because element 0 holds no feed, which also makes the key numbers run s_1, s_2
    // and so on without a gap, as the load requires.
    for (int i = 1; i <= ScheduleList.UBound(); ++i) {
        const FeedRecord& feed = ScheduleList[i];
        mINI::WriteINI(kSchdl, QStringLiteral("s_%1").arg(i),
                       QString::number(feed.FeedType) + kFieldSeparator + feed.FeedID + kFieldSeparator + feed.FeedURL +
                           kFieldSeparator + feed.FeedCaption);
    }
    QString writeError;
    const bool written = batch.Commit(&writeError);
    // The hook below is called whatever was reported, with false because the values in memory are
    // already current. It is tested first, since calling an empty std::function throws.
    ReportSave(bShowMessage, written, writeError,
               QStringLiteral("Scheduler Settings are Successfully saved to Application Configuration file!"));
    // The clock follows the values in memory, also when the file refused them.
    if (g_enableSchedule) g_enableSchedule(false);
}

void LoadSchedulerSettings(bool bFillDialog, bool bLoadList) {
    UseConfigFile();
    // One reading of the file for every key, however long the list.
    const mINI::ReadSnapshot snapshot;
    // Emptied whatever bLoadList says. After a load without the list, SaveSchedulerSettings would
    // write no feeds until the list is filled again, because it deletes the old entries.
    ScheduleList.Clear();
    // Each value goes into its variable as soon as it is converted. If alr is malformed, for
    // example, SchedulerEnabled and ScheduleInterval are already new, ScheduleNotify keeps its old
    // value, the list is empty and the dialog is not filled.
    try {
        SchedulerEnabled = SchedulerNumber(QStringLiteral("ena"), QStringLiteral("0"));
        ScheduleInterval = SchedulerNumber(QStringLiteral("frq"), QStringLiteral("-1"));
        ScheduleNotify = SchedulerNumber(QStringLiteral("alr"), QStringLiteral("1"));
        ScheduleSound = SchedulerNumber(QStringLiteral("snd"), QStringLiteral("0"));
        ScheduleSoundFile = mINI::ReadINI(kSchdl, QStringLiteral("sfl"), DefaultSoundFile());

        if (bLoadList) {
            // Every entry loads, however long the list: the key list is read whole.
            const QStringList names = mINI::ReadINIKeys(kSchdl).split(QChar(0));
            int counter = 0;
            for (const QString& name : names) {
                // The names serve only to count the feeds: ena, frq, alr, snd and sfl have no
                // underscore and are skipped, and each name with one raises the counter from which
                // the key is built. With s_1 and s_3 in the file, the second name leads to s_2,
                // which is missing and fails below.
                if (!name.contains(QLatin1Char('_'))) continue;
                ++counter;
                ScheduleList.ReDimPreserve(counter);
                const QString key = QStringLiteral("s_%1").arg(counter);
                const QStringList parts = mINI::ReadINI(kSchdl, key, QString()).split(kFieldSeparator);
                // Empty fields still count, so a feed without a caption has four parts. Parts
                // beyond the fourth are ignored.
                if (parts.size() < 4) {
                    Fail(QStringLiteral("The scheduled feed %1 is missing or has fewer than four fields.").arg(key));
                }
                const std::optional<int> type = WholeNumber(parts.at(0));
                if (!type)
                    Fail(QStringLiteral("The feed type \"%1\" of %2 is not a whole number.").arg(parts.at(0), key));
                FeedRecord& feed = ScheduleList[counter];
                feed.FeedType = *type;
                feed.FeedID = parts.at(1);
                feed.FeedURL = parts.at(2);
                feed.FeedCaption = parts.at(3);
            }
        }

        if (bFillDialog && g_schedulerDialog != nullptr) {
            g_schedulerDialog->SetSchedulerEnabled(SchedulerEnabled);
            g_schedulerDialog->SetIntervalIndex(ScheduleInterval);
            g_schedulerDialog->SetNotify(ScheduleNotify);
            g_schedulerDialog->SetSound(ScheduleSound);
        }
    } catch (const platform::VbError& e) {
        // Whatever the try block throws ends in a box, so an exception from a dialog's setter does
        // not reach the caller either.
        platform::ShowFunctionError(QStringLiteral("LoadSchedulerSettings"), 0, e.Description());
    } catch (const std::exception& e) {
        platform::ShowFunctionError(QStringLiteral("LoadSchedulerSettings"), 0, QString::fromUtf8(e.what()));
    } catch (...) {
        platform::ShowFunctionError(QStringLiteral("LoadSchedulerSettings"), 0, QStringLiteral("Unexpected error"));
    }
}

// ---- The close path ----

namespace {
bool EqualsOne(const QString& key) {
    const QString text = mINI::ReadINI(kApp, key, QStringLiteral("1"));
    std::optional<double> value = Number(text);
    if (!value) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("%1: [app] %2=\"%3\" is not a number; using 1").arg(ConfigFilePath(), key, text);
        value = 1.0;
    }
    // No rounding here: "1.0" counts as 1, but "1.4" does not, although WholeNumber would make it
    // 1.
    return *value == 1.0;
}
}  // namespace

bool ReadConfirmOnClose() {
    UseConfigFile();
    ConfirmOnClose = EqualsOne(QStringLiteral("confirm"));
    return ConfirmOnClose;
}

void SaveConfirmOnClose(bool bConfirm) {
    UseConfigFile();
    // One key written outside a batch, with no report; the variable takes the new value
    // afterwards.
    mINI::WriteINI(kApp, QStringLiteral("confirm"), bConfirm ? QStringLiteral("1") : QStringLiteral("0"));
    ConfirmOnClose = bConfirm;
}

bool ReadExitOnClose() {
    UseConfigFile();
    // The same key that SaveAppSettings writes from CloseCompletely, but with another default: a
    // missing key counts as 1 here and as 0 in LoadAppSettings. CloseCompletely itself is not
    // changed.
    ExitOnClose = EqualsOne(QStringLiteral("close"));
    return ExitOnClose;
}

}  // namespace mSettings
