// The main window's scheduler clock tmrSchedule: the interval timer of the Ticklet
// control library, armed from the scheduler settings, running one scheduled check per
// tick and logging its own starts and stops.
#include <QAction>
#include <QTimer>
#include <QtDebug>

#include "core/mSettings.h"
#include "core/platform/ComponentHost.h"
#include "core/platform/Errors.h"
#include "core/platform/MsgBox.h"
#include "feeds/mScheduler.h"
#include "shell/frmMain.h"
#include "shell/modShutdown.h"

namespace {
const QString kTimerProgId = QStringLiteral("Ticklet.HighResTimer");
const QString kStatusReady = QStringLiteral("Status: Ready.");
const QString kStatusExecuting = QStringLiteral("Status: Executing Schedule");

// A test of the running program asks for the first scheduled check this many milliseconds
// after the start instead of one whole interval later; nothing else sets these variables.
int EarlyFirstCheckMs() {
    if (qEnvironmentVariable("TOLVANE_TEST_MODE") != QLatin1String("1")) return 0;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TOLVANE_FIRST_CHECK_MS", &ok);
    return ok && ms > 0 ? ms : 0;
}
}  // namespace

void frmMain::CreateScheduleClock() {
    clockError_.clear();
    try {
        tmrSchedule_ = platform::ComponentHost::CreateControl(kTimerProgId);
    } catch (const platform::VbError& e) {
        clockError_ = QString::fromUtf8(e.what());
        return;
    }
    // A new control is disabled with an interval of 0.
    connect(tmrSchedule_.get(), &platform::HostedControl::EventRaised, this,
            [this](const QString& name, const QVariantList& arguments) { tmrSchedule_Event(name, arguments); });
}

void frmMain::ArmScheduleClock() {
    if (!clockError_.isEmpty()) {
        modShutdown::RaiseAtTestPoint("clock-box");
        platform::MsgBox(QStringLiteral("The scheduler's clock (") + kTimerProgId +
                             QStringLiteral(") could not be started, so scheduled checks will not run. \"Execute "
                                            "Schedule Now\" still checks the scheduled feeds.\r\n\r\n") +
                             clockError_,
                         platform::vbExclamation, QStringLiteral("Scheduler Unavailable!"));
    }
    mSettings::SetEnableScheduleHook([this](bool bReadSettings) {
        if (IsLoaded()) EnableSchedule(bReadSettings);
    });
    EnableSchedule(true);
    if (const int early = EarlyFirstCheckMs(); early > 0 && mSettings::SchedulerEnabled == 1) {
        QTimer::singleShot(early, this, [this] { tmrSchedule_Timer(); });
    }
}

void frmMain::StopScheduleClock() {
    if (!tmrSchedule_) return;
    SetClockEnabled(false);
    // Possibly inside the clock's own event: released once that has returned.
    tmrSchedule_.release()->deleteLater();
}

void frmMain::SetClockEnabled(bool enabled) {
    if (!tmrSchedule_) return;
    try {
        tmrSchedule_->SetProperty(QStringLiteral("Enabled"), QVariant(enabled));
    } catch (const platform::VbError& e) {
        qWarning().noquote() << "The scheduler clock refused Enabled:" << e.what();
    }
}

void frmMain::SetClockInterval(qint32 milliseconds) {
    if (!tmrSchedule_) return;
    try {
        tmrSchedule_->SetProperty(QStringLiteral("Interval"), QVariant(milliseconds));
    } catch (const platform::VbError& e) {
        qWarning().noquote() << "The scheduler clock refused Interval:" << e.what();
    }
}

void frmMain::EnableSchedule(bool bReadSettings) {
    if (designCopy_) return;
    SetClockEnabled(false);
    if (bReadSettings) mSettings::LoadSchedulerSettings(false, false);
    if (mSettings::SchedulerEnabled != 1) return;
    if (CommandLine() == QLatin1String("-debug")) {
        SetClockInterval(kDebugInterval);
    } else if (mSettings::ScheduleInterval >= 0 &&
               mSettings::ScheduleInterval < static_cast<int>(kScheduleIntervals.size())) {
        SetClockInterval(kScheduleIntervals[static_cast<size_t>(mSettings::ScheduleInterval)]);
    }
    // Any other index keeps the interval the clock has (0 at first: it never ticks).
    SetClockEnabled(true);
}

void frmMain::tmrSchedule_Event(const QString& name, const QVariantList& arguments) {
    if (name == QLatin1String("Timer")) {
        tmrSchedule_Timer();
    } else if (name == QLatin1String("StartTimer")) {
        tmrSchedule_StartTimer(arguments.value(0).toInt());
    } else if (name == QLatin1String("StopTimer")) {
        tmrSchedule_StopTimer();
    }
}

void frmMain::tmrSchedule_Timer() {
    // One check at a time: a tick that arrives while one runs is dropped.
    if (!IsLoaded() || designCopy_ || checking_ || mScheduler::IsRunning()) return;
    checking_ = true;
    const int generation = generation_;
    SetClockEnabled(false);
    QAction* execute = MenuItem(QStringLiteral("mnuToolsExecuteSchedule"));
    if (execute) execute->setEnabled(false);
    SetPanelText(4, kStatusExecuting);
    emit scheduleStarted();

    mScheduler::ExecuteSchedule();

    checking_ = false;
    emit scheduleFinished();
    // Unloaded while the check ran: neither the window nor the clock is touched again.
    if (generation != generation_ || !IsLoaded()) return;
    SetPanelText(4, kStatusReady);
    if (execute) execute->setEnabled(true);
    if (mSettings::SchedulerEnabled == 1) SetClockEnabled(true);
}

void frmMain::tmrSchedule_StartTimer(qint32 interval) {
    mScheduler::WriteScheduleLog(mScheduler::ClockStartedEntry(interval), false, false);
}

void frmMain::tmrSchedule_StopTimer() { mScheduler::WriteScheduleLog(mScheduler::ClockStoppedEntry(), false, false); }

void frmMain::mnuToolsExecuteSchedule_Click() { tmrSchedule_Timer(); }
