#pragma once
// The settings values the dialogs, the scheduler and the close path share, and the
// functions that move them between memory and "AppCfg.cfg" in the program folder.
//
// Sections and keys of the file (each section written in this order):
//   [email] sv po au us pw fn fe   server, port, authentication flag, user name,
//                                  password, sender name, sender address; scrambled
//                                  with mINI::ScrambleText, except the password, which
//                                  is kept protected (platform/SecretStore.h)
//   [app]   autos close mins confirm
//   [schdl] ena frq alr snd sfl s_1 ... s_n
// A scheduled feed s_i is FeedType, FeedID, FeedURL and FeedCaption joined by the
// character code 5.
//
// The dialogs come with the shell: a load function with its fill flag set fills the
// dialog registered for it (an interface below); with none registered, only the
// values are loaded.
#include <QString>
#include <functional>
#include <span>
#include <vector>

#include "core/SharedTypes.h"

namespace mSettings {

// The buffer size every settings function reads with.
constexpr long kIniBufferSize = 5000;
// The name of the settings file in the program folder.
inline constexpr char kConfigFileName[] = "AppCfg.cfg";
// The start-with-login entry written by SaveAppSettings.
inline constexpr char kStartupValueName[] = "Pellamy";
inline constexpr char kStartupExeName[] = "Sorvek";
inline constexpr char kStartupArguments[] = "-s";

// The list of scheduled feeds, numbered from 1 like the keys s_1 ... s_n. Element 0
// always exists and holds no feed, so UBound() is the number of feeds.
class ScheduleFeedList {
public:
    ScheduleFeedList() : items_(1) {}
    // The last index: the number of scheduled feeds (0 for none).
    int UBound() const { return static_cast<int>(items_.size()) - 1; }
    bool IsEmpty() const { return UBound() == 0; }
    // Element i, 0 to UBound(); any other index throws platform::VbError 9.
    FeedRecord& operator[](int i);
    const FeedRecord& operator[](int i) const;
    // Keeps only element 0.
    void Clear() { items_.assign(1, FeedRecord{}); }
    // Grows (with empty elements) or shrinks to that last index, keeping the elements
    // below it. A negative bound counts as 0.
    void ReDimPreserve(int upperBound);
    // Appends a feed as element UBound() + 1 and returns its index.
    int Add(const FeedRecord& feed);
    // Elements 1 to UBound() in order.
    std::span<const FeedRecord> Feeds() const { return std::span<const FeedRecord>(items_).subspan(1); }

private:
    std::vector<FeedRecord> items_;
};

// ---- The values (process-wide; empty texts and zeros until loaded) ----
// E-mail settings.
extern QString EmailServer;
extern QString EmailPort;  // decimal digits as typed
extern int EmailAuth;      // 1 = the server wants a login
extern QString EmailUserName;
extern QString EmailPassword;
extern QString EmailFromName;
extern QString EmailFromAddress;
// Application settings (0 or 1 each).
extern int StartWithWindows;
extern int CloseCompletely;
extern int MinimizeToTray;
extern bool ConfirmOnClose;  // set by ReadConfirmOnClose and SaveConfirmOnClose only
extern bool ExitOnClose;     // set by ReadExitOnClose only
// Scheduler settings.
extern int SchedulerEnabled;  // 1 = on
extern int ScheduleInterval;  // index 0 to 6 of the interval list, -1 for none
extern int ScheduleNotify;    // 1 = show the new-items popup
extern int ScheduleSound;     // 1 = play ScheduleSoundFile with the popup
extern QString ScheduleSoundFile;
extern ScheduleFeedList ScheduleList;

// ---- What the dialogs implement ----

// The e-mail settings dialog (frmEmailSettings). LoadEmailSettings(true) calls the
// setters in this order: server, port, authentication, user name, password, sender
// name, sender address.
class EmailSettingsDialog {
public:
    virtual ~EmailSettingsDialog() = default;
    virtual void SetSmtpServer(const QString& text) = 0;   // txtSMTP
    virtual void SetPort(const QString& text) = 0;         // txtPort
    virtual void SetAuthentication(int value) = 0;         // chkAuth: ticked for 1
    virtual void SetUserName(const QString& text) = 0;     // txtUsername
    virtual void SetPassword(const QString& text) = 0;     // txtPassword
    virtual void SetFromName(const QString& text) = 0;     // txtFromName
    virtual void SetFromAddress(const QString& text) = 0;  // txtFromEmail
};

// The application settings dialog (frmAppSettings). LoadAppSettings(true) sets the
// check box, then option 0 ("Close Completely.") selected when CloseCompletely is 1
// and cleared otherwise, then option 1 ("Minimize to System Tray.") the same way from
// MinimizeToTray. Selecting one option clears the other, so with both values 1 the
// second is selected and with both 0 neither.
class AppSettingsDialog {
public:
    virtual ~AppSettingsDialog() = default;
    virtual void SetStartWithWindows(int value) = 0;            // chkStartup
    virtual void SetCloseOption(int index, bool selected) = 0;  // optClose(index)
};

// The scheduler dialog (frmScheduler). LoadSchedulerSettings(true, ...) calls the
// setters in this order after the values (and the list) are loaded. A setter may
// throw (a value the control refuses): the load reports it like its other failures.
class SchedulerDialog {
public:
    virtual ~SchedulerDialog() = default;
    virtual void SetSchedulerEnabled(int value) = 0;  // chkEnableScheduler
    virtual void SetIntervalIndex(int index) = 0;     // cmbInterval: -1 selects none
    virtual void SetNotify(int value) = 0;            // chkNotify
    virtual void SetSound(int value) = 0;             // chkSound
};

// A dialog registers itself while it is loaded and passes nullptr when it unloads.
void SetEmailSettingsDialog(EmailSettingsDialog* dialog);
void SetAppSettingsDialog(AppSettingsDialog* dialog);
void SetSchedulerDialog(SchedulerDialog* dialog);

// The main window's EnableSchedule(bReadSettings); SaveSchedulerSettings re-arms the
// scheduler clock through it. Returns the previous hook; an empty one does nothing.
using EnableScheduleHook = std::function<void(bool bReadSettings)>;
EnableScheduleHook SetEnableScheduleHook(EnableScheduleHook hook);

// ---- The load and save functions ----

// The settings file: the program folder followed by "AppCfg.cfg".
QString ConfigFilePath();
// The default sound file: the program folder followed by "notify.wav".
QString DefaultSoundFile();

// Writes the section "email"; with bShowMessage confirms with a "Done!" box. When the
// file or the password cannot be stored, a box says so instead (with bShowMessage;
// otherwise the log does).
void SaveEmailSettings(bool bShowMessage);
// Reads the e-mail values; a value that does not unscramble or is not a number takes
// its key's default, and a password that cannot be recovered reads as empty (both are
// logged). With bFillDialog fills the registered e-mail settings dialog.
void LoadEmailSettings(bool bFillDialog);

// Writes the section "app" (autos, close, mins), confirms like SaveEmailSettings, then
// writes or deletes the start-with-login entry.
void SaveAppSettings(bool bShowMessage);
// Reads autos (default 0), close (default 0), mins (default 1); a value that is not a
// whole number takes the default. With bFillDialog fills the registered dialog.
void LoadAppSettings(bool bFillDialog);

// Replaces the section "schdl" with the scheduler values and ScheduleList, confirms
// like SaveEmailSettings, then re-arms the clock through the EnableSchedule hook.
void SaveSchedulerSettings(bool bShowMessage);
// Reads the scheduler values and, with bLoadList, every scheduled feed; with
// bFillDialog fills the registered scheduler dialog. A failure (a value that is not a
// number, a missing or incomplete s_ entry, a refused dialog value) shows the box
// "LoadSchedulerSettings Function" and ends the load; what was read before stays.
void LoadSchedulerSettings(bool bFillDialog, bool bLoadList);

// confirm (default 1) compared as a number with 1; a value that is not a number
// counts as the default.
bool ReadConfirmOnClose();
void SaveConfirmOnClose(bool bConfirm);
// close (default 1) compared as a number with 1, like ReadConfirmOnClose.
bool ReadExitOnClose();

}  // namespace mSettings
