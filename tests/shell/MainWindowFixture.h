#pragma once
// The main window's tests: a loaded main window in a temporary program folder, with the
// real control library beside it, a fake tray (there is no tray here), and the program's
// end and exit caught. The load, closing and splash tests share it.
#include <QFile>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

#include "core/mSettings.h"
#include "core/platform/ComponentHost.h"
#include "core/platform/Connection.h"
#include "core/platform/Form.h"
#include "core/platform/ShellOpen.h"
#include "feeds/mScheduler.h"
#include "shell/SysTray.h"
#include "shell/frmMain.h"
#include "shell/frmSplash.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

namespace main_window_tests {

using testing_support::TempProgramFolder;

// Everything the fake tray was told, and what the test wants it to report.
struct TrayState {
    int created = 0;
    bool available = true;
    bool visible = false;
    QString toolTip;
    QString balloonTitle;
    QString balloonText;
    QList<int> balloons;  // display times of the balloons shown
    QList<QMenu*> popups;
};

class FakeTray : public ISysTray {
public:
    explicit FakeTray(TrayState& state) : state_(state) { ++state_.created; }
    bool IsAvailable() const override { return state_.available; }
    void SetToolTip(const QString& text) override { state_.toolTip = text; }
    void SetIcon(const QIcon&) override {}
    void SetBalloonTitle(const QString& title) override { state_.balloonTitle = title; }
    void SetBalloonText(const QString& text) override { state_.balloonText = text; }
    void SetVisible(bool visible) override { state_.visible = visible; }
    bool IsVisible() const override { return state_.visible; }
    void ShowBalloon(int milliseconds) override { state_.balloons << milliseconds; }
    void PopupMenu(QMenu* menu) override { state_.popups << menu; }

private:
    TrayState& state_;
};

inline QString ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<TempProgramFolder>();
        // Not a first run unless a test says so.
        shell_tests::ResetProgramState();
        shell_tests::PlaceControlLibrary(*folder_);
        QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/default.fdb"), File("default.fdb"));
        previousOpener_ = platform::SetShellOpener([this](const QString& target) {
            opened_ << target;
            return true;
        });
        previousFactory_ = SysTray::SetFactory([this] { return std::make_unique<FakeTray>(tray_); });
        previousEnd_ = frmMain::SetProgramEnd([this] { ++programEnds_; });
        previousExit_ = frmMain::SetProgramExit([this] { ++programExits_; });
        // Scheduled checks ask servers on 127.0.0.1: online, whatever the machine's networks.
        previousProbe_ = platform::SetConnectionProbe([] { return true; });
        Write("AppCfg.cfg", kCloseAtOnce);
    }

    void TearDown() override {
        scopeOwner_.reset();
        platform::Form::UnloadAll();
        Settle();
        platform::SetShellOpener(std::move(previousOpener_));
        SysTray::SetFactory(std::move(previousFactory_));
        frmMain::SetProgramEnd(std::move(previousEnd_));
        frmMain::SetProgramExit(std::move(previousExit_));
        platform::SetConnectionProbe(std::move(previousProbe_));
        frmMain::SetCommandLine(QString());
        frmSplash::SetTickInterval(2);
        mSettings::SetEnableScheduleHook(nullptr);
        folder_.reset();
    }

    // Files of the program folder.
    QString File(const QString& name) const { return folder_->File("program/" + name); }
    void Write(const QString& name, const QByteArray& bytes) const { folder_->Write("program/" + name, bytes); }
    QByteArray Read(const QString& name) const { return folder_->Read("program/" + name); }

    static void Settle() { shell_tests::Settle(); }

    // Tests of other behaviour close the window without the reminder: closing ends the
    // program at once. The closing tests write their own section "app".
    static constexpr const char* kCloseAtOnce = "[app]\r\nconfirm=0\r\nclose=1\r\n";

    void WriteScheduler(int enabled, int interval) {
        const QString schdl = QStringLiteral("[schdl]\r\nena=%1\r\nfrq=%2\r\n").arg(enabled).arg(interval);
        Write("AppCfg.cfg", kCloseAtOnce + schdl.toUtf8());
    }

    frmMain& LoadMain() {
        frmMain& main = frmMain::Default();
        main.Load();
        return main;
    }

    QString Log() const { return ReadFile(mScheduler::LogPath()); }

    qint32 ClockInterval() { return frmMain::Default().tmrSchedule()->Property(QStringLiteral("Interval")).toInt(); }
    bool ClockEnabled() { return frmMain::Default().tmrSchedule()->Property(QStringLiteral("Enabled")).toBool(); }

    std::unique_ptr<TempProgramFolder> folder_;
    // Connections to the window's signals end with the test (the window outlives it).
    std::unique_ptr<QObject> scopeOwner_ = std::make_unique<QObject>();
    QObject& scope_ = *scopeOwner_;
    TrayState tray_;
    QStringList opened_;
    int programEnds_ = 0;
    int programExits_ = 0;
    platform::ShellOpener previousOpener_;
    SysTray::Factory previousFactory_;
    frmMain::ProgramEnd previousEnd_;
    frmMain::ProgramEnd previousExit_;
    platform::ConnectionProbe previousProbe_;
};

}  // namespace main_window_tests
