/*
 * Checks two stores that sit behind one settings interface: a machine-wide key store reached
 * through GetRegSetting and SaveRegSetting, and a per-user store reached through GetUserSetting
 * and SaveUserSetting. The stores meet in the refused write, where the answer Ignore to the
 * permission box is kept per user and silences later boxes. The fixture empties the per-user group
 * around each test, so that answer cannot leak into the next one. Write denial is a switch on the
 * store itself, and the tests that turn it on turn it off again before reading the value back.
 */
#include <QSettings>
#include <gtest/gtest.h>

#include "core/mRegistry.h"
#include "core/platform/Errors.h"
#include "core/platform/MachineStore.h"
#include "core/platform/MsgBox.h"
#include "tests/support/TestSupport.h"

using namespace mRegistry;
namespace store = platform::MachineStore;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// Where the app name Tolvane and the section Settings lead. Tests use this path to plant or
// inspect values directly, bypassing the functions under test.
const QString kKey = QStringLiteral("SOFTWARE\\Tolvane\\Tolvane\\Settings");

// Removing the group name drops the keys beneath it, including the remembered Ignore answer. If
// that stayed behind, the test that counts boxes after Abort would see none.
void ClearUserSettings() {
    QSettings s(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
    s.remove(QStringLiteral("Settings"));
    s.sync();
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override { ClearUserSettings(); }
    void TearDown() override { ClearUserSettings(); }
    TempProgramFolder folder_;
};

// Runs f and returns the VbError it throws (number 0 when it throws none).
template <typename F>
platform::VbError CaughtError(F f) {
    // Only VbError is caught. Another exception type leaves the helper and fails the test in
    // GoogleTest, while a missing throw shows up as number 0 in the comparison.
    try {
        f();
    } catch (const platform::VbError& e) {
        return e;
    }
    return platform::VbError(0, {});
}

}  // namespace

TEST_F(Registry, MissingKeyOrValueGivesTheDefault) {
    EXPECT_EQ(GetRegSetting("Tolvane", "Settings", "chkSplash", "0"), "0");
    // With the key made but no value in it, the second read reaches a different kind of miss and
    // must end in the same default.
    ASSERT_EQ(store::CreateKey(kKey), store::kSuccess);
    EXPECT_EQ(GetRegSetting("Tolvane", "Settings", "chkSplash", "0"), "0");
}

TEST_F(Registry, SavedValueReadsBackWhole) {
    SaveRegSetting("Tolvane", "Settings", "showHelp", "0");
    // The fallback "x" differs from what was saved, so a default cannot pass for the stored value.
    EXPECT_EQ(GetRegSetting("Tolvane", "Settings", "showHelp", "x"), "0");
    store::Value v;
    ASSERT_EQ(store::QueryValue(kKey, "showHelp", v), store::kSuccess);
    EXPECT_EQ(v.type, store::kString);
    // Names are trimmed of blanks on both sides.
    EXPECT_EQ(GetRegSetting(" Tolvane ", "Settings  ", "  showHelp", "x"), "0");
    SaveRegSetting("Tolvane", "Settings", "showHelp", "");
    EXPECT_EQ(GetRegSetting("Tolvane", "Settings", "showHelp", "x"), "");
}

TEST_F(Registry, EmptyNamesFailInOrderBeforeTheStoreIsRead) {
    // The key does not exist: a store lookup would give the default instead of an error.
    struct Case {
        const char* app;
        const char* section;
        const char* key;
        long number;
        const char* description;
    };
    // The first row leaves all three names empty and still expects the app name error; the third
    // leaves section and key blank and expects the section error. Together they fix the order of
    // the checks. Blanks count as empty.
    const Case cases[] = {
        {"", "", "", kErrEmptyAppName, "AppName may not be empty"},
        {"   ", "Settings", "chkSplash", kErrEmptyAppName, "AppName may not be empty"},
        {"Tolvane", " ", "", kErrEmptySection, "Section may not be empty"},
        {"Tolvane", "Settings", "   ", kErrEmptyKey, "Key may not be empty"},
    };
    for (const Case& c : cases) {
        const platform::VbError e = CaughtError([&] { GetRegSetting(c.app, c.section, c.key, "d"); });
        EXPECT_EQ(e.Number(), c.number) << c.app << "|" << c.section << "|" << c.key;
        EXPECT_EQ(e.Description(), c.description);
    }
    // Pins the number itself, since callers may compare it: 3E8 hex is 1000.
    EXPECT_EQ(kErrEmptyAppName, 0x800403E8L);
    EXPECT_EQ(kErrEmptyKey, platform::kObjectErrorBase + 1002);
}

TEST_F(Registry, NumberValueIsNotAString) {
    ASSERT_EQ(store::CreateKey(kKey), store::kSuccess);
    // Planted directly as a number. A value of the wrong type must raise an error and not fall
    // back to the default "0".
    ASSERT_EQ(store::SetDword(kKey, "chkSplash", 1), store::kSuccess);
    const platform::VbError e = CaughtError([] { GetRegSetting("Tolvane", "Settings", "chkSplash", "0"); });
    EXPECT_EQ(e.Number(), 0x800407D4L);
    EXPECT_EQ(e.Description(), "Registry data not a string");
}

TEST_F(Registry, DeniedWriteAsksAndIgnoreSilencesLaterFailures) {
    MsgBoxRecorder boxes;
    store::SetWriteDenied(true);
    // The answer has to be set before the save, because the box is answered while SaveRegSetting
    // is still running.
    boxes.Answer(platform::vbIgnore);
    SaveRegSetting("Tolvane", "Settings", "showHelp", "0");
    ASSERT_EQ(boxes.Count(), 1);
    const platform::MsgBoxRequest& box = boxes.Last();
    EXPECT_EQ(box.title, "Permission Denied");
    EXPECT_EQ(box.Buttons(), platform::vbAbortRetryIgnore);
    EXPECT_EQ(box.Icon(), 0);
    EXPECT_TRUE(box.prompt.startsWith("Tolvane requires read/write access to the system registry and hard drive in "
                                      "order to run properly.  This user account"));
    EXPECT_TRUE(box.prompt.endsWith(
        "for this account.\r\n\r\nIf you would like to prevent this error message from being displayed again, "
        "please press 'Ignore'."));
    EXPECT_EQ(GetUserSetting(kIgnorePermissionDenied), "1");

    // Writing is still denied here, so the save fails again; the count stays at 1 because of the
    // stored flag, not because the write worked.
    SaveRegSetting("Tolvane", "Settings", "showHelp", "0");
    EXPECT_EQ(boxes.Count(), 1);
    store::SetWriteDenied(false);
    EXPECT_EQ(GetRegSetting("Tolvane", "Settings", "showHelp", "none"), "none");
}

TEST_F(Registry, AbortLeavesTheValueUnwrittenAndAsksAgainNextTime) {
    MsgBoxRecorder boxes;
    store::SetWriteDenied(true);
    boxes.Answer(platform::vbAbort);
    SaveRegSetting("Tolvane", "Settings", "showHelp", "0");
    boxes.Answer(platform::vbAbort);
    SaveRegSetting("Tolvane", "Settings", "showHelp", "0");
    EXPECT_EQ(boxes.Count(), 2);
    // The fallback "unset" shows that Abort stored no flag at all, which is why the second save
    // asked again.
    EXPECT_EQ(GetUserSetting(kIgnorePermissionDenied, "unset"), "unset");
    store::SetWriteDenied(false);
    EXPECT_EQ(GetRegSetting("Tolvane", "Settings", "showHelp", "none"), "none");
}

TEST_F(Registry, RetryThatSucceedsWritesTheValue) {
    store::SetWriteDenied(true);
    int shown = 0;
    // The first Retry meets a store that still refuses; the second box lifts the denial before
    // answering, so the next attempt succeeds after exactly two boxes.
    const platform::MsgBoxHandler previous = platform::SetMsgBoxHandler([&](const platform::MsgBoxRequest&) {
        ++shown;
        if (shown == 2) store::SetWriteDenied(false);  // the administrator fixed the rights
        return platform::vbRetry;
    });
    SaveRegSetting("Tolvane", "Settings", "showHelp", "0");
    // The handler refers to the local variable shown, so it must be replaced before this test
    // returns.
    platform::SetMsgBoxHandler(previous);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(GetRegSetting("Tolvane", "Settings", "showHelp", "none"), "0");
}

TEST_F(Registry, PerUserStoreGivesDefaultsAndKeepsEmptyTexts) {
    EXPECT_EQ(GetUserSetting(kLanguage, "English"), "English");
    EXPECT_EQ(GetUserSetting(kLanguage), "");
    SaveUserSetting(kLanguage, "Deutsch");
    EXPECT_EQ(GetUserSetting(kLanguage, "English"), "Deutsch");
    // An empty value is a value: the first-run test sees it as empty, not as missing.
    SaveUserSetting(kLanguage, "");
    EXPECT_EQ(GetUserSetting(kLanguage, "English"), "");
    // It is the product's "Settings" group of the per-user store.
    SaveUserSetting(kShowHelp, "0");
    QSettings s(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
    EXPECT_EQ(s.value("Settings/showHelp").toString(), "0");
    EXPECT_EQ(GetSetting("Tolvane", "Settings", "showHelp", "1"), "0");
    EXPECT_EQ(GetSetting("Tolvane", "Other", "showHelp", "1"), "1");
}
