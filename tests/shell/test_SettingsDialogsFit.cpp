// The close reminder and the two settings dialogs in every delivered language: every
// text is translated and every control is large enough for its text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "core/LanguageFile.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "shell/frmAppSettings.h"
#include "shell/frmConfirmClose.h"
#include "shell/frmScheduler.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// The room a control's text needs, as the control itself reports it.
void ExpectRoomFor(QWidget* w, const QString& what) {
    SCOPED_TRACE(what.toStdString());
    EXPECT_GE(w->width(), w->minimumSizeHint().width());
    // A control that wraps its text needs a height that depends on its present width, so that
    // height is asked for; the others report one fixed minimum.
    const int needed = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->minimumSizeHint().height();
    EXPECT_GE(w->height(), needed);
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->title()));
    }
    // Inside its window.
    const QRect inWindow(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    // A control can be large enough and still be cut off by the window's edge. The whole rectangle
    // must lie inside: 100 pixels wide at x = 250 fails in a window 300 wide.
    EXPECT_TRUE(w->window()->rect().contains(inWindow)) << inWindow.x() << "," << inWindow.y();
}

// The three forms are shared default instances used again for each language, so the language is
// set before a form is shown and the form is unloaded before the next one.
TEST(SettingsDialogs, FitAndTranslateTheirTextsInEveryLanguage) {
    TempProgramFolder folder;
    MsgBoxRecorder boxes;
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), folder.File("program/Localization.txt"));
    QString text;
    ASSERT_TRUE(LanguageFile::Read(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), text));
    const QStringList languages = LanguageFile::LanguageNames(text);
    // Without this, an empty list of languages would skip the loop and let the test pass with
    // nothing checked.
    ASSERT_GE(languages.size(), 3);
    modQuindle::InitBranding();
    platform::Form* forms[] = {&frmConfirmClose::Default(), &frmScheduler::Default(), &frmAppSettings::Default()};
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        modLanguages::CreateLang();
        modLanguages::SetCurrentLanguage(language);
        modLanguages::LoadDefaultMessages();
        QStringList lines;
        ASSERT_TRUE(LanguageFile::FindItems(text, language, lines));
        for (platform::Form* form : forms) {
            SCOPED_TRACE(form->Name().toStdString());
            form->Show();
            // Sizes and visibility are read only once the window is on screen; before that,
            // isVisible() is false and the loop would skip the controls.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window(), testing_support::kHangGuardMs));
            for (const platform::Control& c : form->Controls()) {
                auto* w = qobject_cast<QWidget*>(c.object);
                if (w == nullptr || !w->isVisible()) continue;
                const QString name = c.name + (c.index >= 0 ? QString::number(c.index) : QString());
                for (const LanguageFile::TextSlot& slot : LanguageFile::ControlTextSlots(form->Name(), c)) {
                    // ControlCaption() gives one text for a control, so only slot 0 is compared
                    // with it.
                    if (slot.number != 0) continue;
                    QString translated;
                    ASSERT_TRUE(LanguageFile::FindItem(lines, slot.key, translated)) << slot.key.toStdString();
                    EXPECT_EQ(platform::ControlCaption(c).trimmed(), translated.trimmed()) << slot.key.toStdString();
                }
                // The casts match subclasses too: check boxes and radio buttons come in as
                // QAbstractButton.
                if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w) ||
                    qobject_cast<QComboBox*>(w)) {
                    ExpectRoomFor(w, name);
                }
            }
            EXPECT_GE(form->Window()->width(), form->Window()->minimumSizeHint().width());
            form->Unload();
        }
        // The interval list speaks the language too.
        frmScheduler& scheduler = frmScheduler::Default();
        // Load() without Show() is enough here, as only the list's text is read. The key's number
        // is the item's index, so MSG_SCHEDULEINTERVAL6 belongs to the seventh entry.
        scheduler.Load();
        QString every;
        ASSERT_TRUE(LanguageFile::FindItem(lines, "MSG_SCHEDULEINTERVAL6", every));
        EXPECT_EQ(scheduler.cmbInterval()->itemText(6), every);
        scheduler.Unload();
    }
    // Counted over all languages and forms: one message box anywhere in the loop fails the test.
    EXPECT_EQ(boxes.Count(), 0);
    modLanguages::CreateLang();
}

}  // namespace
