// The category dialog over a real Feeds Database: adding, renaming, the refusals, Enter,
// Cancel, its captions in every delivered language.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/LanguageFile.h"
#include "shell/frmCategory.h"
#include "tests/shell/SubscriptionFixture.h"
#include "tests/support/QtPrinters.h"

using platform::TreeNode;

namespace {

// Each test starts with the main window loaded, because the tests check the category tree as well
// as the dialog. The message box recorder, the database text and the tree lookups come from the
// base fixture.
class CategoryDialog : public subscriptions::SubscriptionTest {
protected:
    // The base set-up has to run first, as LoadMain works on what it prepares.
    void SetUp() override {
        SubscriptionTest::SetUp();
        LoadMain();
    }

    // Loads the dialog as an opener does, without its modal loop.
    frmCategory& Open(int mode, const QString& name = {}) {
        // The tests count on Default() handing out the same dialog each time: a reference taken
        // from one opening is still used after a later one.
        frmCategory& dialog = frmCategory::Default();
        // Mode 0 adds and mode 1 renames. Mode and name are handed over before Load, so that the
        // button caption and the text box already match them when the dialog appears.
        dialog.SetMode(mode);
        dialog.SetCategoryName(name);
        dialog.Load();
        dialog.Window()->show();
        return dialog;
    }

    // Types the name and presses OK.
    void Submit(frmCategory& dialog, const QString& name) {
        // setText replaces whatever the opening put in the box. Settle follows the click because
        // callers check the tree and the loaded state straight afterwards.
        dialog.txtCategoryName()->setText(name);
        QTest::mouseClick(dialog.btnOK(), Qt::LeftButton);
        Settle();
    }
};

TEST_F(CategoryDialog, AddsACategoryAsTypedAndShowsItInTheTree) {
    frmCategory& dialog = Open(0);
    EXPECT_EQ(dialog.btnOK()->text(), "Add Category");
    EXPECT_EQ(dialog.txtCategoryName()->text(), "");
    EXPECT_EQ(dialog.Caption(), "Add/Edit Category");
    Submit(dialog, " Science ");
    EXPECT_EQ(boxes_->Count(), 0);
    EXPECT_FALSE(dialog.IsLoaded());
    // Appended, with its blanks.
    EXPECT_TRUE(Database().endsWith("<category name=\"Empty\"/><category name=\" Science \"/></categories>"));
    const TreeNode added = Category(" Science ");
    // The node has to exist before its key and selection are compared, so a failed lookup ends the
    // test here.
    ASSERT_TRUE(added);
    EXPECT_EQ(Tree().Key(added), "cat_3");
    EXPECT_EQ(Tree().SelectedNode(), added);
}

// A refusal must leave three things as they were: the dialog open, the typed text in its box and
// the database text unchanged.
TEST_F(CategoryDialog, RefusesABlankOrExistingNameAndStaysOpen) {
    struct Case {
        int mode;
        const char* name;
        const char* title;
    };
    // Letter case does not make a name new: "EMPTY" collides with the stored "Empty". In mode 1
    // the dialog edits "News", so "tech" is refused as the name of another category, not of the
    // one being edited.
    const Case cases[] = {
        {0, "   ", "Category Name?"},     {0, "", "Category Name?"},   {0, "news", "Category Exists!"},
        {0, "EMPTY", "Category Exists!"}, {1, "  ", "Category Name?"}, {1, "tech", "Category Exists!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(c.mode));
        // Emptied for each case, so that a count of 1 means exactly one box for this submission.
        boxes_->Clear();
        frmCategory& dialog = Open(c.mode, "News");
        Submit(dialog, c.name);
        ASSERT_EQ(boxes_->Count(), 1);
        EXPECT_EQ(boxes_->Last().title, c.title);
        EXPECT_EQ(boxes_->Last().prompt,
                  QString(c.title) == "Category Name?"
                      ? "Please specify Name of Category."
                      : "Category with same Name already exists. Try some other Category Name ...");
        EXPECT_EQ(boxes_->Last().Icon(), platform::vbExclamation);
        EXPECT_TRUE(dialog.IsLoaded());
        EXPECT_EQ(dialog.txtCategoryName()->text(), c.name);
        // The whole text is compared, so even a rewrite that only changed the order would show.
        EXPECT_EQ(Database(), subscriptions::kDatabase);
        // After a refusal the dialog is still loaded, so it is closed by hand before the next case
        // opens it with another mode.
        dialog.Unload();
        Settle();
    }
}

// Enter could reach OK both through the text box and through the dialog's button. A double run
// would show as two boxes in the first half.
TEST_F(CategoryDialog, EnterRunsOkOnce) {
    frmCategory& dialog = Open(0);
    dialog.txtCategoryName()->setFocus();
    QTest::keyClicks(dialog.txtCategoryName(), "  ");
    QTest::keyClick(dialog.txtCategoryName(), Qt::Key_Return);
    Settle();
    ASSERT_EQ(boxes_->Count(), 1);
    EXPECT_EQ(boxes_->Last().title, "Category Name?");
    EXPECT_TRUE(dialog.IsLoaded());

    // The two blanks refused before are still in the box, so typing "Arts" makes the name "
    // Arts". Key_Enter is the keypad key, where Key_Return above was the main one.
    QTest::keyClicks(dialog.txtCategoryName(), "Arts");
    QTest::keyClick(dialog.txtCategoryName(), Qt::Key_Enter);
    Settle();
    // Still the one box from the first attempt; the accepted name raised none.
    EXPECT_EQ(boxes_->Count(), 1);
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_EQ(Database().count("<category name=\"  Arts\"/>"), 1);
}

// The renamed category keeps its first place in the file as well as its feeds, and the selection
// is on it afterwards.
TEST_F(CategoryDialog, RenamesTheCategoryKeepingItsFeeds) {
    frmCategory& dialog = Open(1, "News");
    EXPECT_EQ(dialog.btnOK()->text(), "Save Details");
    EXPECT_EQ(dialog.txtCategoryName()->text(), "News");
    Submit(dialog, "World");
    EXPECT_EQ(boxes_->Count(), 0);
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_TRUE(Database().startsWith("<categories><category name=\"World\"><feed name=\"Daily\""));
    EXPECT_EQ(Children(Category("World")), QStringList({"Daily", "Atom One"}));
    EXPECT_FALSE(Category("News"));
    EXPECT_EQ(Tree().SelectedNode(), Category("World"));
}

// A name equal to the old one but for case counts as no change: "NEWS" is neither refused as a
// duplicate of "News" nor stored in its new spelling.
TEST_F(CategoryDialog, TheSameNameInAnyCaseClosesWithoutSaving) {
    for (const char* name : {"News", "NEWS"}) {
        SCOPED_TRACE(name);
        frmCategory& dialog = Open(1, "News");
        Submit(dialog, name);
        EXPECT_EQ(boxes_->Count(), 0);
        EXPECT_FALSE(dialog.IsLoaded());
        EXPECT_EQ(Database(), subscriptions::kDatabase);
    }
}

// No category is called "Gone", so the new name "Here" passes the checks for blank and existing
// names and the failure comes only from the save. The alert quotes the old name, the one that was
// not found.
TEST_F(CategoryDialog, ARenameTheDatabaseRefusesShowsTheAlertAndStaysOpen) {
    frmCategory& dialog = Open(1, "Gone");
    Submit(dialog, "Here");
    ASSERT_EQ(boxes_->Count(), 1);
    EXPECT_EQ(boxes_->Last().title, "Alert!");
    EXPECT_EQ(boxes_->Last().prompt, "Application failed to access Category named \"Gone\" in database. Edit operation "
                                     "failed. Please Refresh Category tree and try again ...");
    EXPECT_TRUE(dialog.IsLoaded());
    EXPECT_EQ(dialog.txtCategoryName()->text(), "Here");
    EXPECT_EQ(Database(), subscriptions::kDatabase);
}

TEST_F(CategoryDialog, CancelAndEscapeSaveNothingAndTheNextShowingStartsAfresh) {
    frmCategory& dialog = Open(1, "News");
    dialog.txtCategoryName()->setText("Typed");
    QTest::mouseClick(dialog.btnCancel(), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(dialog.IsLoaded());

    // Open returns the same dialog that the reference above names, so its loaded state can be
    // checked through that reference. Escape goes to the window here, not to the text box.
    Open(0).txtCategoryName()->setText("Typed");
    QTest::keyClick(dialog.Window(), Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_EQ(Database(), subscriptions::kDatabase);
    EXPECT_EQ(boxes_->Count(), 0);

    // Adding after an edit: an empty name and the add button.
    Open(0);
    // Neither the discarded "Typed" nor the name and mode of the first opening may come back.
    EXPECT_EQ(dialog.txtCategoryName()->text(), "");
    EXPECT_EQ(dialog.btnOK()->text(), "Add Category");
}

TEST_F(CategoryDialog, TheMenuCommandsOpenItModallyOverTheMainWindow) {
    frmMain& main = frmMain::Default();
    frmCategory& dialog = frmCategory::Default();
    bool modal = false;
    // The answer is set up before the command is triggered, because a modal showing returns only
    // when the dialog has closed. Pressing OK inside the answer is what lets it return.
    const auto addAnswer = WhenShown(dialog, [&] {
        modal = dialog.Window()->isModal() || dialog.Window()->windowModality() != Qt::NonModal;
        EXPECT_EQ(dialog.Window()->parentWidget(), main.Window());
        dialog.txtCategoryName()->setText("Arts");
        dialog.btnOK_Click();
    });
    main.MenuItem("mnuCatNew")->trigger();
    EXPECT_TRUE(modal);
    EXPECT_TRUE(Category("Arts"));

    // The edit command takes its name from the selected category, so "Arts" is selected first and
    // must then appear in the box.
    Select(Category("Arts"));
    QString shown;
    const auto editAnswer = WhenShown(dialog, [&] {
        shown = dialog.txtCategoryName()->text();
        dialog.txtCategoryName()->setText("Music");
        dialog.btnOK_Click();
    });
    main.MenuItem("mnuCatEdit")->trigger();
    EXPECT_EQ(shown, "Arts");
    EXPECT_EQ(dialog.Mode(), 1);
    EXPECT_TRUE(Category("Music"));
    EXPECT_FALSE(Category("Arts"));
    EXPECT_EQ(boxes_->Count(), 0);
}

TEST_F(CategoryDialog, TranslatedLabelFixedButtonCaptionsAndEverythingFits) {
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), File("Localization.txt"));
    QString text;
    ASSERT_TRUE(LanguageFile::Read(File("Localization.txt"), text));
    for (const QString& language : LanguageFile::LanguageNames(text)) {
        SCOPED_TRACE(language.toStdString());
        QStringList items;
        ASSERT_TRUE(LanguageFile::FindItems(text, language, items));
        // The expected texts are read from the delivered file, not written here, so a language
        // added to that file is tested without a change to this test.
        QString label, caption;
        LanguageFile::FindItem(items, "FRMCATEGORY_LBLINFO", label);
        LanguageFile::FindItem(items, "FRMCATEGORY_CAPTION", caption);
        // Set before the dialog is opened, since loading it is what applies the translation.
        modLanguages::SetCurrentLanguage(language);
        for (int mode : {0, 1}) {
            frmCategory& dialog = Open(mode, "A category with quite a long name indeed");
            Settle();
            EXPECT_EQ(dialog.lblInfo()->text(), label);
            EXPECT_EQ(dialog.Caption(), caption);
            // The button captions stay English in every language, unlike the label and the window
            // caption.
            EXPECT_EQ(dialog.btnOK()->text(), mode == 0 ? "Add Category" : "Save Details");
            for (QWidget* w : {static_cast<QWidget*>(dialog.lblInfo()), static_cast<QWidget*>(dialog.btnOK()),
                               static_cast<QWidget*>(dialog.btnCancel())}) {
                // A widget narrower than its size hint would cut off its text. The long category
                // name has no part in this, as the text box is not among the widgets measured.
                EXPECT_GE(w->width(), w->sizeHint().width());
            }
            // Unloaded after each pass, so that the next mode or language goes through a fresh
            // Load.
            dialog.Unload();
            Settle();
        }
    }
}

}  // namespace
