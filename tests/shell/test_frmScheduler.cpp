// The scheduler dialog offscreen in a temporary program folder: its load from a real
// Feeds Database and AppCfg.cfg, the two lists, the check boxes that enable the steps,
// the refusals of OK, and the settings it saves.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/mINI.h"
#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "feeds/mFeedsDB.h"
#include "shell/frmScheduler.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// The ids, captions and addresses here are typed again in kDatabase, so a change to one must be
// made in both places or the lists stop matching the expected rows.
const QString kZetaRss = "11111111-1111-4111-8111-111111111111";
const QString kAlphaPodcast = "22222222-2222-4222-8222-222222222222";
const QString kAlphaAtom = "33333333-3333-4333-8333-333333333333";
const QString kAlphaTwin = "44444444-4444-4444-8444-444444444444";  // same caption as kAlphaAtom
const QString kGone = "55555555-5555-4555-8555-555555555555";       // scheduled, not in the database
// Character code 5 stands between the fields of a stored schedule entry. Since it does not occur
// in the ids, addresses or captions used here, each entry splits into exactly four fields.
const QChar kSep(5);

// The database lists "Zeta" before "Alpha": the tree sorts them, the database does not.
const QByteArray kDatabase =
    "<categories>"
    "<category name=\"Zeta\"><feed name=\"Zeta News\" type=\"0\" id=\"11111111-1111-4111-8111-111111111111\">"
    "http://127.0.0.1:9/zeta.xml</feed></category>"
    "<category name=\"Alpha\">"
    "<feed name=\"Alpha Cast\" type=\"2\" "
    "id=\"22222222-2222-4222-8222-222222222222\">http://127.0.0.1:9/cast.xml</feed>"
    "<feed name=\"Alpha\" type=\"1\" id=\"33333333-3333-4333-8333-333333333333\">http://127.0.0.1:9/atom.xml</feed>"
    "<feed name=\"Alpha\" type=\"1\" id=\"44444444-4444-4444-8444-444444444444\">http://127.0.0.1:9/twin.xml</feed>"
    "</category></categories>";

// Builds the value of one s_ key of the [schdl] section: type, id, address and caption in that
// order. The tests use it both to write settings and to state what OK must store, so a changed
// field order shows up on both sides.
QString Entry(int type, const QString& id, const QString& url, const QString& caption) {
    return QString::number(type) + kSep + id + kSep + url + kSep + caption;
}

// A copy of what one list row holds, in its visible text and behind it. The defaulted comparison
// covers all four fields, which is what tells kAtomRow from kTwinRow: their text and image are
// equal, only key and tag differ.
struct Row {
    QString key;
    QString text;
    int image;
    QString tag;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Row. Without it a failed comparison of lists would print raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.key.toStdString() << ", " << r.text.toStdString() << ", " << r.image << ", " << r.tag.toStdString()
        << "}";
}

// Takes the rows from top to bottom, so comparing the result checks order and count as well as
// content. The values are copies and stay usable after the list is changed or cleared.
std::vector<Row> RowsOf(const QTreeWidget* list) {
    std::vector<Row> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows.push_back(
            {frmScheduler::RowKey(item), item->text(0), frmScheduler::RowImage(item), frmScheduler::RowTag(item)});
    }
    return rows;
}

class SchedulerDialog : public ::testing::Test {
protected:
    // The texts are set to English first because the tests compare titles and prompts word for
    // word. The hook then replaces whatever reacts to a schedule change with a recorder, so a test
    // can see whether and how often a save asked for it.
    void SetUp() override {
        modQuindle::InitBranding();
        modLanguages::CreateLang();
        modLanguages::SetCurrentLanguage("English");
        modLanguages::LoadDefaultMessages();
        folder_.Write("program/feeds.fdb", kDatabase);
        previousHook_ = mSettings::SetEnableScheduleHook([this](bool readSettings) { rearms_ << readSettings; });
    }
    // The hook's lambda holds a pointer to this fixture, so the previous hook must be back before
    // the fixture is destroyed. Forms are unloaded while the recorder is still in place.
    // ScheduleList outlives the test and is emptied so that the next one does not inherit its
    // entries.
    void TearDown() override {
        platform::Form::UnloadAll();
        mSettings::SetEnableScheduleHook(std::move(previousHook_));
        mSettings::ScheduleList.Clear();
    }

    void WriteConfig(const QString& text) { folder_.Write("program/AppCfg.cfg", text.toUtf8()); }
    QByteArray Config() const { return folder_.Read("program/AppCfg.cfg"); }
    // Points the INI reader at this test's file before each read, as that setting is shared rather
    // than held per call. The default "-" makes a key that is absent distinguishable from one
    // stored with an empty value.
    QString Schdl(const QString& key) const {
        mINI::SetINIFile(folder_.File("program/AppCfg.cfg"), mSettings::kIniBufferSize);
        return mINI::ReadINI("schdl", key, "-");
    }

    // Default() hands out one shared form, so a reference from an earlier call still refers to the
    // form that a later call shows. Tests that open it repeatedly with new settings unload it in
    // between, so that the next Load reads the file again.
    frmScheduler& Open() {
        frmScheduler& dialog = frmScheduler::Default();
        dialog.Load();
        dialog.Show();
        return dialog;
    }

    // Leaves exactly one row selected, or none when row is negative. A row at or past the item
    // count is not allowed, because topLevelItem returns null there.
    static void Select(QTreeWidget* list, int row) {
        list->clearSelection();
        if (row >= 0) list->topLevelItem(row)->setSelected(true);
    }

    TempProgramFolder folder_;
    MsgBoxRecorder boxes_;
    // One element per call of the hook, holding the argument it was given. An empty list therefore
    // means that nothing was re-armed.
    QList<bool> rearms_;
    mSettings::EnableScheduleHook previousHook_;
};

// In these rows the image is the feed type plus 3: type 0 gives 3, type 1 gives 4 and type 2 gives
// 5. The tag is the feed's address.
const Row kZetaRow{kZetaRss, "Zeta News", 3, "http://127.0.0.1:9/zeta.xml"};
const Row kCastRow{kAlphaPodcast, "Alpha Cast", 5, "http://127.0.0.1:9/cast.xml"};
const Row kAtomRow{kAlphaAtom, "Alpha", 4, "http://127.0.0.1:9/atom.xml"};
const Row kTwinRow{kAlphaTwin, "Alpha", 4, "http://127.0.0.1:9/twin.xml"};

TEST_F(SchedulerDialog, LoadsTheFeedsOfTheDatabaseAndTheStoredSettings) {
    // The expected state for one config. The interval is an index into the combo box, with -1 for
    // no choice.
    struct Case {
        const char* config;
        bool enabled;
        int interval;
        bool notify;
        bool sound;
    };
    // With the empty config each key falls back to its default: scheduler off, no interval, popup
    // on, sound off. The other three vary the flags independently, so a mix-up of two keys would
    // be noticed.
    const Case cases[] = {
        {"", false, -1, true, false},  // no file: the defaults
        {"[schdl]\r\nena=1\r\nfrq=3\r\nalr=0\r\nsnd=1\r\n", true, 3, false, true},
        {"[schdl]\r\nena=0\r\nfrq=6\r\nalr=1\r\nsnd=1\r\n", false, 6, true, true},
        {"[schdl]\r\nena=1\r\nfrq=0\r\nalr=1\r\nsnd=0\r\n", true, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // The entry is added only when the config has a [schdl] header for it to stand under. The
        // empty config thus also covers an empty schedule list.
        WriteConfig(QString::fromLatin1(c.config) +
                    (QString(c.config).isEmpty()
                         ? ""
                         : "s_1=" + Entry(1, kAlphaAtom, "http://127.0.0.1:9/atom.xml", "Alpha") + "\r\n"));
        frmScheduler& dialog = Open();
        EXPECT_EQ(dialog.Caption(), "Scheduler");
        EXPECT_EQ(dialog.chkEnableScheduler()->isChecked(), c.enabled);
        EXPECT_EQ(dialog.cmbInterval()->currentIndex(), c.interval);
        EXPECT_EQ(dialog.chkNotify()->isChecked(), c.notify);
        EXPECT_EQ(dialog.chkSound()->isChecked(), c.sound);
        // Steps 2 and 3 exactly when the scheduler is on; the sound exactly with the popup.
        EXPECT_EQ(dialog.fmContainer(0)->isEnabled(), c.enabled);
        EXPECT_EQ(dialog.fmContainer(1)->isEnabled(), c.enabled);
        // isEnabledTo leaves out the state of the container itself. In the first case the popup is
        // on but its step is disabled, so a plain isEnabled would give false although the sound
        // box's own flag is set.
        EXPECT_EQ(dialog.chkSound()->isEnabledTo(dialog.fmContainer(1)), c.notify);
        // Every feed in the order of the database, with the tree's icons; the stored list.
        EXPECT_EQ(RowsOf(dialog.lstSources()), (std::vector<Row>{kZetaRow, kCastRow, kAtomRow, kTwinRow}));
        EXPECT_EQ(RowsOf(dialog.lstSchedule()),
                  QString(c.config).isEmpty() ? std::vector<Row>{} : std::vector<Row>{kAtomRow});
        EXPECT_FALSE(dialog.lstSources()->topLevelItem(0)->icon(0).isNull());
        EXPECT_EQ(dialog.lstSources()->headerItem()->text(0), "Feed Source");
        EXPECT_EQ(dialog.lstSchedule()->headerItem()->text(0), "Feed Source");
        // Seven entries make 0 to 6 the valid values of frq.
        EXPECT_EQ(dialog.cmbInterval()->count(), 7);
        EXPECT_EQ(dialog.cmbInterval()->itemText(6), "Every 3 Hour");
        // The form is shared between the rounds; without unloading it the next round would start
        // from a form that is already loaded.
        dialog.Unload();
    }
    EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(SchedulerDialog, TheCheckBoxesEnableTheirSteps) {
    // There is no ena key, so the scheduler starts off by default, while alr=0 starts the popup
    // off as well. Both check boxes can then be tested from off to on and back.
    WriteConfig("[schdl]\r\nalr=0\r\n");
    frmScheduler& dialog = Open();
    ASSERT_FALSE(dialog.fmContainer(0)->isEnabled());
    ASSERT_FALSE(dialog.chkSound()->isEnabled());
    dialog.chkEnableScheduler()->click();
    EXPECT_TRUE(dialog.fmContainer(0)->isEnabled());
    EXPECT_TRUE(dialog.fmContainer(1)->isEnabled());
    // The list and, further down, the combo box are asked directly, to show that the state of a
    // step reaches the controls inside it.
    EXPECT_TRUE(dialog.lstSources()->isEnabled());
    dialog.chkNotify()->click();
    EXPECT_TRUE(dialog.chkSound()->isEnabled());
    // Turning the popup on only makes the sound available; it must not tick it as well.
    EXPECT_FALSE(dialog.chkSound()->isChecked());
    dialog.chkNotify()->click();
    EXPECT_FALSE(dialog.chkSound()->isEnabled());
    dialog.chkEnableScheduler()->click();
    EXPECT_FALSE(dialog.fmContainer(0)->isEnabled());
    EXPECT_FALSE(dialog.fmContainer(1)->isEnabled());
    EXPECT_FALSE(dialog.cmbInterval()->isEnabled());
}

TEST_F(SchedulerDialog, ADoubleClickAddsTheSelectedSourceOnce) {
    WriteConfig("[schdl]\r\nena=1\r\n");
    frmScheduler& dialog = Open();
    QTreeWidget* sources = dialog.lstSources();
    // No selection: nothing.
    Select(sources, -1);
    dialog.lstSources_DblClick();
    EXPECT_EQ(dialog.lstSchedule()->topLevelItemCount(), 0);

    // A real double-click on a row.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Window(), testing_support::kHangGuardMs));
    QTreeWidgetItem* cast = sources->topLevelItem(1);
    // The press of the first click, then the second click that the view reads as a double-click.
    const QPoint at = sources->visualItemRect(cast).center();
    QTest::mouseClick(sources->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(sources->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(RowsOf(dialog.lstSchedule()), std::vector<Row>{kCastRow});
    EXPECT_EQ(sources->topLevelItemCount(), 4);  // the source stays

    // The same feed again: refused.
    Select(sources, 1);
    dialog.lstSources_DblClick();
    // This must be an ASSERT, since the lines after it read the last recorded box and need one to
    // exist.
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "Source already in Schedule List!");
    EXPECT_EQ(boxes_.Last().prompt, "Selected Source is already added to the Schedule List.");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbExclamation);
    EXPECT_EQ(boxes_.Last().Buttons(), platform::vbOKOnly);
    EXPECT_EQ(dialog.lstSchedule()->topLevelItemCount(), 1);

    // Two feeds of the same caption are two feeds: the key decides.
    Select(sources, 2);
    dialog.lstSources_DblClick();
    Select(sources, 3);
    dialog.lstSources_DblClick();
    // Additions go to the end in the order they were made, and the refused one left no trace. The
    // box count stays at 1 from that refusal, so the twin was accepted without a message.
    EXPECT_EQ(RowsOf(dialog.lstSchedule()), (std::vector<Row>{kCastRow, kAtomRow, kTwinRow}));
    EXPECT_EQ(boxes_.Count(), 1);
}

TEST_F(SchedulerDialog, ADoubleClickRemovesAfterAsking) {
    WriteConfig("[schdl]\r\nena=1\r\ns_1=" + Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta News") +
                "\r\ns_2=" + Entry(2, kAlphaPodcast, "http://127.0.0.1:9/cast.xml", "Alpha Cast") + "\r\n");
    frmScheduler& dialog = Open();
    QTreeWidget* schedule = dialog.lstSchedule();
    Select(schedule, -1);
    dialog.lstSchedule_DblClick();
    EXPECT_EQ(boxes_.Count(), 0);

    Select(schedule, 1);
    // The answer has to be set before the handler runs, because the handler asks and acts on the
    // reply within the same call.
    boxes_.Answer(platform::vbNo);
    dialog.lstSchedule_DblClick();
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "Remove from Schedule List?");
    EXPECT_EQ(boxes_.Last().prompt, "Are you sure you want to Remove \"Alpha Cast\" from Schedule List?");
    EXPECT_EQ(boxes_.Last().style, platform::vbYesNo | platform::vbQuestion);
    EXPECT_EQ(RowsOf(schedule), (std::vector<Row>{kZetaRow, kCastRow}));

    // Row 1 is still selected after the No, so the second attempt needs no new selection.
    boxes_.Answer(platform::vbYes);
    dialog.lstSchedule_DblClick();
    EXPECT_EQ(RowsOf(schedule), std::vector<Row>{kZetaRow});
}

// Each case gets past the checks before the one it is meant to hit. The middle case lacks both
// sources and interval yet reports only the sources, which fixes the order of those two checks.
TEST_F(SchedulerDialog, OkRefusesInOrderAndSavesNothing) {
    struct Case {
        const char* name;
        bool enabled;
        bool withSource;
        int interval;
        const char* title;
        int style;
    };
    const Case cases[] = {
        {"disabled, answered No", false, true, 2, "Disable Scheduler?", platform::vbYesNo | platform::vbQuestion},
        {"no sources (the interval is not looked at)", true, false, -1, "No Sources Selected!",
         platform::vbExclamation},
        {"no interval", true, true, -1, "Execution Frequency?", platform::vbExclamation},
    };
    // The stored sfl differs from the path that a save writes, so even a save with otherwise equal
    // settings would change the bytes and be caught by the comparison below.
    const QString stored = "[schdl]\r\nena=0\r\nfrq=1\r\nsfl=/somewhere/else.wav\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(stored);
        // Emptying the recorder per case lets the count of exactly one box hold for each round.
        boxes_.Clear();
        frmScheduler& dialog = Open();
        dialog.chkEnableScheduler()->setChecked(c.enabled);
        dialog.cmbInterval()->setCurrentIndex(c.interval);
        if (c.withSource) {
            Select(dialog.lstSources(), 0);
            dialog.lstSources_DblClick();
        }
        // Only the disabled case asks a question, so only there does No decide anything; the other
        // two boxes just inform.
        boxes_.Answer(platform::vbNo);
        dialog.btnOK()->click();
        ASSERT_EQ(boxes_.Count(), 1);
        EXPECT_EQ(boxes_.Last().title, c.title);
        EXPECT_EQ(boxes_.Last().style, c.style);
        EXPECT_TRUE(dialog.IsLoaded());
        EXPECT_EQ(Config(), stored.toUtf8());
        EXPECT_TRUE(rearms_.isEmpty());
        // A missing interval also moves the focus to the combo box, so that the user can choose at
        // once.
        if (QString(c.title) == "Execution Frequency?") {
            EXPECT_EQ(dialog.Window()->focusWidget(), dialog.cmbInterval());
        }
        dialog.Unload();
    }
    // The recorder was last emptied at the start of the final round, so box 0 is the one about the
    // interval.
    EXPECT_EQ(boxes_.Boxes()[0].prompt, "Please set Schedule Execution Interval.");
}

// With the scheduler off, an empty list and a missing interval are no reason to refuse. Only the
// question about disabling stands between OK and the save.
TEST_F(SchedulerDialog, DisablingWithAnEmptyListSavesItAsShown) {
    WriteConfig("[schdl]\r\nena=1\r\nfrq=4\r\nalr=0\r\nsnd=0\r\nsfl=/old/sound.wav\r\ns_1=" +
                Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta News") + "\r\n");
    frmScheduler& dialog = Open();
    dialog.chkEnableScheduler()->setChecked(false);
    dialog.cmbInterval()->setCurrentIndex(-1);
    dialog.lstSchedule()->clear();
    boxes_.Answer(platform::vbYes);
    dialog.btnOK_Click();
    // The first box is the question answered with Yes, the second the confirmation after saving.
    ASSERT_EQ(boxes_.Count(), 2);
    EXPECT_EQ(boxes_.Boxes()[0].prompt, "You've selected to Disable Scheduler. Continue?");
    EXPECT_EQ(boxes_.Last().title, "Done!");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbInformation);
    EXPECT_FALSE(dialog.IsLoaded());
    // The missing choice is stored as frq=-1, the old s_1 is gone, and sfl now names notify.wav in
    // the program folder instead of the path read from the file.
    const QString expected =
        "[schdl]\r\nena=0\r\nfrq=-1\r\nalr=0\r\nsnd=0\r\nsfl=" + folder_.File("program/notify.wav") + "\r\n";
    EXPECT_EQ(QString::fromUtf8(Config()), expected);
    // The clock is re-armed from the values in memory.
    EXPECT_EQ(rearms_, QList<bool>({false}));
    EXPECT_EQ(mSettings::SchedulerEnabled, 0);
}

TEST_F(SchedulerDialog, OkSavesTheListInItsOrderWithTheDeliveredSound) {
    // The [app] section is there to show that a save rewrites only [schdl] and keeps the other
    // settings.
    WriteConfig("[app]\r\nconfirm=0\r\n[schdl]\r\nena=0\r\nfrq=-1\r\nalr=1\r\nsnd=1\r\nsfl=/old/sound.wav\r\ns_1=" +
                Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta News") +
                "\r\ns_2=" + Entry(1, kAlphaAtom, "http://127.0.0.1:9/atom.xml", "Alpha") +
                "\r\ns_3=" + Entry(1, kAlphaTwin, "http://127.0.0.1:9/twin.xml", "Alpha") + "\r\n");
    frmScheduler& dialog = Open();
    dialog.chkEnableScheduler()->setChecked(true);
    dialog.cmbInterval()->setCurrentIndex(2);
    dialog.chkSound()->setChecked(false);
    // Remove the first, add the podcast at the end.
    Select(dialog.lstSchedule(), 0);
    boxes_.Answer(platform::vbYes);
    dialog.lstSchedule_DblClick();
    Select(dialog.lstSources(), 1);
    dialog.lstSources_DblClick();
    dialog.btnOK()->click();

    // One box asked about the removal and one confirms the save. Enabling the scheduler raises no
    // question of its own.
    ASSERT_EQ(boxes_.Count(), 2);
    EXPECT_EQ(boxes_.Last().prompt, "Scheduler Settings are Successfully saved to Application Configuration file!");
    EXPECT_FALSE(dialog.IsLoaded());
    // Entries are numbered anew from 1 by their place in the list: with the first row removed, the
    // old s_2 and s_3 become s_1 and s_2, and the added podcast takes s_3.
    const QString expected = "[app]\r\nconfirm=0\r\n[schdl]\r\nena=1\r\nfrq=2\r\nalr=1\r\nsnd=0\r\nsfl=" +
                             folder_.File("program/notify.wav") +
                             "\r\ns_1=" + Entry(1, kAlphaAtom, "http://127.0.0.1:9/atom.xml", "Alpha") +
                             "\r\ns_2=" + Entry(1, kAlphaTwin, "http://127.0.0.1:9/twin.xml", "Alpha") +
                             "\r\ns_3=" + Entry(2, kAlphaPodcast, "http://127.0.0.1:9/cast.xml", "Alpha Cast") + "\r\n";
    EXPECT_EQ(QString::fromUtf8(Config()), expected);
    EXPECT_EQ(rearms_, QList<bool>({false}));
    EXPECT_EQ(mSettings::ScheduleInterval, 2);
    // Here UBound equals the number of entries, matching the keys s_1 to s_3.
    EXPECT_EQ(mSettings::ScheduleList.UBound(), 3);
}

TEST_F(SchedulerDialog, CancelSavesNothing) {
    const QString stored =
        "[schdl]\r\nena=1\r\nfrq=1\r\ns_1=" + Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta News") + "\r\n";
    WriteConfig(stored);
    frmScheduler& dialog = Open();
    // Both changes are made in the controls only. After Cancel neither the file nor the list in
    // memory may show them.
    dialog.chkEnableScheduler()->setChecked(false);
    dialog.lstSchedule()->clear();
    dialog.btnCancel()->click();
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_EQ(Config(), stored.toUtf8());
    EXPECT_TRUE(rearms_.isEmpty());
    EXPECT_EQ(mSettings::ScheduleList.UBound(), 1);  // as loaded from the file
    EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(SchedulerDialog, EscapeClosesLikeCancelAndTheNextShowingLoadsAfresh) {
    const QString stored = "[schdl]\r\nena=0\r\n";
    WriteConfig(stored);
    frmScheduler& dialog = Open();
    // An unsaved change that differs from the file: if the form kept its state when closed, the
    // box would still be ticked after the second Open.
    dialog.chkEnableScheduler()->setChecked(true);
    QTest::keyClick(dialog.Window(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_EQ(Config(), stored.toUtf8());
    // The returned reference can be dropped, because dialog already refers to the same shared
    // form.
    Open();
    EXPECT_FALSE(dialog.chkEnableScheduler()->isChecked());
}

TEST_F(SchedulerDialog, AHandEditedListShowsAFeedOnceAndKeepsFeedsNoLongerInTheDatabase) {
    // The third entry repeats the id of the first under another caption. Its key marks it as a
    // duplicate and the first caption wins, so two rows remain.
    WriteConfig("[schdl]\r\nena=1\r\nfrq=0\r\ns_1=" + Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta News") +
                "\r\ns_2=" + Entry(0, kGone, "http://127.0.0.1:9/gone.xml", "Gone") +
                "\r\ns_3=" + Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta again") + "\r\n");
    frmScheduler& dialog = Open();
    // This feed is unknown to the database, so its row can be built only from the four fields of
    // the stored entry; type 0 gives image 3.
    const Row gone{kGone, "Gone", 3, "http://127.0.0.1:9/gone.xml"};
    EXPECT_EQ(RowsOf(dialog.lstSchedule()), (std::vector<Row>{kZetaRow, gone}));
    // The file is not changed until OK; then the feed is stored once.
    EXPECT_EQ(Schdl("s_3"), Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta again"));
    // The scheduler is on, the list has entries and frq=0 is a valid choice, so OK saves without
    // asking anything.
    dialog.btnOK_Click();
    EXPECT_EQ(Schdl("s_1"), Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta News"));
    EXPECT_EQ(Schdl("s_2"), Entry(0, kGone, "http://127.0.0.1:9/gone.xml", "Gone"));
    // Reading back the default shows that the surplus key was removed, not merely emptied.
    EXPECT_EQ(Schdl("s_3"), "-");
}

TEST_F(SchedulerDialog, AValueTheDialogCannotShowIsReportedAndTheListStillLoads) {
    // ena=2 is neither off nor on, and frq=9 lies past the last combo index, 6. The entry after
    // them must still be read, and the whole load reports a single box.
    WriteConfig("[schdl]\r\nena=2\r\nfrq=9\r\ns_1=" + Entry(0, kZetaRss, "http://127.0.0.1:9/zeta.xml", "Zeta News") +
                "\r\n");
    frmScheduler& dialog = Open();
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "LoadSchedulerSettings Function");
    EXPECT_FALSE(dialog.chkEnableScheduler()->isChecked());
    EXPECT_EQ(RowsOf(dialog.lstSchedule()), std::vector<Row>{kZetaRow});
}

TEST_F(SchedulerDialog, ABrokenDatabaseIsReportedAndLeavesTheSourcesEmpty) {
    // Replaces the database from SetUp with one whose elements are never closed. It has to happen
    // before Open, which is when the sources are read.
    folder_.Write("program/feeds.fdb", "<categories><category name=\"x\">");
    frmScheduler& dialog = Open();
    // Only a lower bound is checked, so the test does not depend on how many messages one broken
    // file causes.
    EXPECT_GE(boxes_.Count(), 1);
    EXPECT_EQ(dialog.lstSources()->topLevelItemCount(), 0);
    // The damaged file must stay byte for byte as it was, so that loading never overwrites what a
    // user might still recover.
    EXPECT_EQ(folder_.Read("program/feeds.fdb"), QByteArray("<categories><category name=\"x\">"));
}

}  // namespace
