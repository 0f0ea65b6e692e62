// The About box, the help launcher and the web-site launcher.
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSettings>
#include <gtest/gtest.h>

#include "core/mRegistry.h"
#include "core/modQuindle.h"
#include "core/platform/MachineStore.h"
#include "core/platform/ShellOpen.h"
#include "shell/Form8.h"
#include "shell/frmAbout.h"
#include "shell/frmWebsite.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::TempProgramFolder;
using testing_support::WaitUntil;

namespace {

// Fixture that puts a recorder in place of the shell opener, so a test sees what would be opened
// without starting a program. The opener, the branding, the website mode and the launcher's
// lifetime are shared by the whole process, so SetUp() and TearDown() bring them to a known state
// around each test.
class Launchers : public ::testing::Test {
protected:
    void SetUp() override {
        modQuindle::InitBranding();
        modQuindle::WebsiteMode.clear();
        // The recorder holds a pointer to this fixture, so the previous opener is kept and must be
        // put back before the fixture is gone. Returning true reports that the target was opened.
        previousOpener_ = platform::SetShellOpener([this](const QString& target) {
            opened_ << target;
            return true;
        });
    }
    void TearDown() override {
        // Forms are unloaded while the recorder is still installed, so nothing they do on the way
        // out reaches the real opener.
        platform::Form::UnloadAll();
        // Objects released with deleteLater() wait for an event loop. Sending their delete events
        // here destroys them before the next test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::SetShellOpener(std::move(previousOpener_));
        // Undoes the short lifetimes some tests set, which would otherwise carry over to later
        // tests.
        frmWebsite::SetLifetime(1000);
        modQuindle::InitBranding();
    }

    // Reads the machine-wide value under the product name, which is why the branding is set up
    // first. "<missing>" tells a value that was never written from an empty one.
    QString MachineShowHelp() const {
        platform::MachineStore::Value v;
        const QString key =
            mRegistry::MachineKeyPath(modQuindle::VersionInfo().productName, mRegistry::kSettingsSection);
        if (platform::MachineStore::QueryValue(key, mRegistry::kShowHelp, v) != platform::MachineStore::kSuccess) {
            return QStringLiteral("<missing>");
        }
        return v.text;
    }

    TempProgramFolder folder_;
    QStringList opened_;
    platform::ShellOpener previousOpener_;
};

TEST_F(Launchers, AboutBoxShowsTheVersionInformation) {
    frmAbout& about = frmAbout::Default();
    about.Show();
    const modQuindle::VersionInformation& info = modQuindle::VersionInfo();
    EXPECT_EQ(about.Caption(), "About Tolvane");
    EXPECT_EQ(about.Label1()->text(), info.productName);
    EXPECT_EQ(about.lblCompany()->text(), info.companyName);
    EXPECT_EQ(about.lblWebsite()->text(), modQuindle::Website);
    // Major "." minor only.
    EXPECT_EQ(about.lblVersion()->text(), QString("%1.%2").arg(info.major).arg(info.minor));
    EXPECT_EQ(about.lblVersion()->text().count('.'), 1);
    for (const char* name : {"Label2", "Label3", "Label4"}) ASSERT_NE(about.FindControl(name), nullptr) << name;
    EXPECT_EQ(platform::ControlCaption(*about.FindControl("Label2")), "Version:");
    EXPECT_EQ(platform::ControlCaption(*about.FindControl("Label3")), "Owned By:");
    EXPECT_EQ(platform::ControlCaption(*about.FindControl("Label4")), "Website:");
    // The box neither blocks other windows nor belongs to one.
    EXPECT_FALSE(about.Window()->isModal());
    EXPECT_EQ(about.Window()->parentWidget(), nullptr);
}

TEST_F(Launchers, ASecondAboutShowsTheLoadedBoxWithoutRefillingIt) {
    frmAbout& about = frmAbout::Default();
    about.Show();
    // A marker: it survives Hide() and Show() only if the box stays loaded and its labels are not
    // filled again.
    about.Label1()->setText("changed");
    about.Hide();
    about.Show();
    EXPECT_TRUE(about.IsVisible());
    EXPECT_EQ(about.Label1()->text(), "changed");
    // Closing unloads it; the next one is filled afresh.
    about.Window()->close();
    // Closing, unlike hiding, unloads the box, so the next Show() fills the labels again and the
    // marker is gone.
    EXPECT_FALSE(about.IsLoaded());
    about.Show();
    EXPECT_EQ(about.Label1()->text(), "Tolvane");
}

TEST_F(Launchers, HelpOpensTheHelpFileAndRecordsItMachineWide) {
    // The help file has to exist first. Without it OpenHelp() opens nothing and writes nothing, as
    // the next test shows.
    folder_.Write("program/Help.chm", "help");
    Form8::OpenHelp();
    EXPECT_EQ(opened_, QStringList({Form8::HelpFilePath()}));
    EXPECT_EQ(MachineShowHelp(), "0");
    // The launcher form does not stay loaded once the help file has been handed over.
    EXPECT_FALSE(Form8::Default().IsLoaded());
}

TEST_F(Launchers, WithoutAHelpFileNothingOpensAndNothingIsWritten) {
    Form8::OpenHelp();
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_EQ(MachineShowHelp(), "<missing>");
    EXPECT_FALSE(Form8::Default().IsLoaded());
}

TEST_F(Launchers, WebsiteAddressGetsASchemeOnlyWhenItHasNone) {
    const std::pair<const char*, const char*> cases[] = {
        {"example.org", "http://example.org"},
        {"https://example.org", "https://example.org"},
        {"HTTPS://Example.org", "HTTPS://Example.org"},
        {"go to http://example.org", "go to http://example.org"},
        {"", "http://"},
    };
    for (const auto& [website, address] : cases) EXPECT_EQ(frmWebsite::AddressOf(website), address) << website;
}

TEST_F(Launchers, TwoVisitsWithinTheLauncherLifetimeOpenThePageOnce) {
    // Long enough for the second Load() to find the form still loaded, and short enough to keep
    // the wait below brief.
    frmWebsite::SetLifetime(80);
    modQuindle::WebsiteMode = "Website";
    frmWebsite::Default().Load();
    EXPECT_EQ(opened_, QStringList({"http://" + modQuindle::Website}));
    // A visit uses up the mode, so the next one has to set it again.
    EXPECT_TRUE(modQuindle::WebsiteMode.isEmpty());
    EXPECT_FALSE(frmWebsite::Default().IsVisible());

    modQuindle::WebsiteMode = "Website";
    frmWebsite::Default().Load();  // still loaded: nothing happens
    EXPECT_EQ(opened_.size(), 1);
    // The ignored Load() left the mode alone. The third Load() below relies on that: it opens the
    // page without the mode being set again.
    EXPECT_EQ(modQuindle::WebsiteMode, "Website");

    ASSERT_TRUE(WaitUntil([] { return !frmWebsite::Default().IsLoaded(); }));
    frmWebsite::Default().Load();
    EXPECT_EQ(opened_.size(), 2);
}

TEST_F(Launchers, AnyOtherModeOpensNothing) {
    frmWebsite::SetLifetime(50);
    // Differs from "Website" only in its first letter, so the mode is compared with regard to
    // case.
    modQuindle::WebsiteMode = "website";
    frmWebsite::Default().Load();
    EXPECT_TRUE(opened_.isEmpty());
    // The launcher unloads itself after its lifetime even when it opened nothing.
    ASSERT_TRUE(WaitUntil([] { return !frmWebsite::Default().IsLoaded(); }));
}

}  // namespace
