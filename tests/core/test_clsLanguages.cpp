/*
 * Checks how window texts and messages are translated, and how the language file behind them is
 * read and written. Most tests write a small Localization.txt into a temporary program folder,
 * load a form whose controls are registered by name and kind, switch the language and compare the
 * texts the widgets then show. The scan and lookup tests hand strings straight to LanguageFile
 * instead. The service behind Lang() and the current language are shared by the whole process, so
 * the fixture makes them anew for each test. A form has to be loaded before its widgets are
 * touched, and every test unloads the forms it loaded.
 */
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/LanguageFile.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/Form.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using modLanguages::Lang;
using testing_support::TempProgramFolder;

namespace {

// A window with every kind of control the service knows, and some it never translates.
class frmTest : public platform::Form {
public:
    // The name becomes the first part of the item keys: "frmTest" is what FRMTEST_CMDOK and the
    // others refer to. Two forms with the same name therefore get the same translations.
    explicit frmTest(const QString& name = QStringLiteral("frmTest")) : platform::Form(name) {}
    // Counts the OnLoad() calls, so a test can tell a form that was left alone from one that was
    // loaded a second time.
    int loads = 0;
    // These pointers stay null until CreateWindow() has run, so a test must call Load() before it
    // reads any of them.
    QLabel* info0 = nullptr;
    QLabel* info1 = nullptr;
    QLabel* title = nullptr;
    QPushButton* ok = nullptr;
    QGroupBox* frame = nullptr;
    QCheckBox* check = nullptr;
    QRadioButton* opt0 = nullptr;
    QRadioButton* opt1 = nullptr;
    QLineEdit* text = nullptr;
    QTabWidget* tabs = nullptr;
    QTreeWidget* list = nullptr;
    QTreeView* modelList = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* item0 = nullptr;
    QAction* item1 = nullptr;
    QAction* catNew = nullptr;

protected:
    // Builds the widgets with known starting texts, then registers them. A test that still finds a
    // starting text knows that no translation reached that control.
    QWidget* CreateWindow() override {
        auto* w = new QWidget;
        w->setWindowTitle(QStringLiteral("Test Window"));
        auto* l = new QVBoxLayout(w);
        l->addWidget(info0 = new QLabel(QStringLiteral("Info zero"), w));
        l->addWidget(info1 = new QLabel(QStringLiteral("Info one"), w));
        l->addWidget(title = new QLabel(QStringLiteral("Title"), w));
        l->addWidget(ok = new QPushButton(QStringLiteral("OK"), w));
        l->addWidget(frame = new QGroupBox(QStringLiteral("Frame"), w));
        l->addWidget(check = new QCheckBox(QStringLiteral("Check"), w));
        l->addWidget(opt0 = new QRadioButton(QStringLiteral("Option zero"), w));
        l->addWidget(opt1 = new QRadioButton(QStringLiteral("Option one"), w));
        l->addWidget(text = new QLineEdit(QStringLiteral("typed"), w));
        l->addWidget(tabs = new QTabWidget(w));
        tabs->addTab(new QWidget, QStringLiteral("General"));
        tabs->addTab(new QWidget, QStringLiteral("Advanced"));
        l->addWidget(list = new QTreeWidget(w));
        list->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Date")});
        l->addWidget(modelList = new QTreeView(w));
        // The model is a child of the view because setModel() does not take ownership; without a
        // parent nothing would delete it. It has no rows, as only its two column headers matter
        // here.
        auto* model = new QStandardItemModel(0, 2, modelList);
        model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
        modelList->setModel(model);
        fileMenu = new QMenu(QStringLiteral("&File"), w);
        item0 = fileMenu->addAction(QStringLiteral("Open"));
        item1 = fileMenu->addAction(QStringLiteral("Close"));
        catNew = fileMenu->addAction(QStringLiteral("New Category"));
        // The last argument is the position in a control group and ends up in the key: lblInfo
        // with 0 and 1 is looked up as LBLINFO0 and LBLINFO1, while lblTitle, registered without
        // one, is plain LBLTITLE.
        AddControl("lblInfo", "Label", info0, 0);
        AddControl("lblInfo", "Label", info1, 1);
        AddControl("lblTitle", "Label", title);
        AddControl("cmdOK", "CommandButton", ok);
        AddControl("fmBox", "Frame", frame);
        AddControl("chkOn", "CheckBox", check);
        AddControl("optA", "OptionButton", opt0, 0);
        AddControl("optA", "OptionButton", opt1, 1);
        // Registered like the others although it is never translated; kGerman has an item for it,
        // so a text box that changed would show up.
        AddControl("Text1", "TextBox", text);
        AddControl("tsMain", "TabStrip", tabs);
        AddControl("lvItems", "ListView", list);
        AddControl("lvFiles", "ListView", modelList);
        // Menus differ from other controls: registered without a position, mnuFile still has the
        // key FRMTEST_MNUFILE0, and mnuCatNew has FRMTEST_MNUCATNEW0.
        AddControl("mnuFile", "Menu", fileMenu);
        AddControl("mnuFileItem", "Menu", item0, 0);
        AddControl("mnuFileItem", "Menu", item1, 1);
        AddControl("mnuCatNew", "Menu", catNew);
        return w;
    }
    void OnLoad() override { ++loads; }
};

// Builds one language group with each item on a line of its own, indented by two tabs. The line
// end can be chosen because the items are separated at CR LF only: with "\n" the same items are
// read as a single line.
QByteArray Group(const QString& name, const QStringList& items, const QString& eol = "\r\n") {
    QString g = "<LANGUAGE_GROUP xml:lang=\"xx\">" + eol + "\t<LANGUAGE_NAME>" + name + "</LANGUAGE_NAME>" + eol +
                "\t<TRANSLATION_ITEMS>" + eol;
    for (const QString& i : items) g += "\t\t" + i + eol;
    g += "\t</TRANSLATION_ITEMS>" + eol + "</LANGUAGE_GROUP>" + eol;
    return g.toUtf8();
}

// Puts the declaration and the root element around groups that are already UTF-8, so several
// results of Group() can simply be joined before the call.
QByteArray File(const QByteArray& groups) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XML_DIZ_INFO>\r\n" + groups + "</XML_DIZ_INFO>\r\n";
}

// One item for nearly everything frmTest registers. Tab and column keys count from 1 where Qt
// counts from 0, so TABS1 is tab 0. LVFILES_COL1 is absent, which leaves one header without a
// translation, and MSG_DELETE3 is a message, so its key has no form name.
const QStringList kGerman{
    "<FRMTEST_LBLINFO0>Info null</FRMTEST_LBLINFO0>",
    "<FRMTEST_LBLINFO1>Info eins</FRMTEST_LBLINFO1>",
    "<FRMTEST_LBLTITLE>Titel</FRMTEST_LBLTITLE>",
    "<FRMTEST_CMDOK>Gut</FRMTEST_CMDOK>",
    "<FRMTEST_FMBOX>Rahmen</FRMTEST_FMBOX>",
    "<FRMTEST_CHKON>Ankreuzen</FRMTEST_CHKON>",
    "<FRMTEST_OPTA0>Wahl null</FRMTEST_OPTA0>",
    "<FRMTEST_OPTA1>Wahl eins</FRMTEST_OPTA1>",
    "<FRMTEST_TEXT1>Nie</FRMTEST_TEXT1>",
    "<FRMTEST_TSMAIN_TABS1>Allgemein</FRMTEST_TSMAIN_TABS1>",
    "<FRMTEST_TSMAIN_TABS2>Erweitert</FRMTEST_TSMAIN_TABS2>",
    "<FRMTEST_LVITEMS_COL1>Titel</FRMTEST_LVITEMS_COL1>",
    "<FRMTEST_LVITEMS_COL2>Datum</FRMTEST_LVITEMS_COL2>",
    "<FRMTEST_LVFILES_COL2>Größe</FRMTEST_LVFILES_COL2>",
    "<FRMTEST_MNUFILE0>&Datei</FRMTEST_MNUFILE0>",
    "<FRMTEST_MNUFILEITEM0>Öffnen</FRMTEST_MNUFILEITEM0>",
    "<FRMTEST_MNUFILEITEM1>Schließen</FRMTEST_MNUFILEITEM1>",
    "<FRMTEST_MNUCATNEW0>Neue Kategorie</FRMTEST_MNUCATNEW0>",
    "<FRMTEST_CAPTION>Testfenster</FRMTEST_CAPTION>",
    "<MSG_DELETE3>Weiter?</MSG_DELETE3>",
};
// Only two items, and no MSG_DELETE3: the tests for kept texts rely on what is absent here.
const QStringList kEnglish{"<FRMTEST_CMDOK>Okay</FRMTEST_CMDOK>", "<FRMTEST_LBLTITLE>English title</FRMTEST_LBLTITLE>"};

class Localisation : public ::testing::Test {
protected:
    // The current language is reset separately from the service. The fallback rules depend on what
    // was loaded earlier, so a language left over from another test would change their results.
    void SetUp() override {
        modLanguages::CreateLang();
        modLanguages::SetCurrentLanguage({});
        modQuindle::InitBranding();
    }
    // Drops the messages and items a test has loaded, so that a table filled to its limit does not
    // reach whatever runs next.
    void TearDown() override { modLanguages::CreateLang(); }
    // Writes to the place LanguageFile::Path() names, so the service finds the file without being
    // told where it is. Without this call a test runs with no language file.
    void WriteLanguages(const QByteArray& groups) { folder_.Write("program/Localization.txt", File(groups)); }
    TempProgramFolder folder_;
};

}  // namespace

TEST_F(Localisation, BuiltInMessagesAndTheirLookup) {
    modLanguages::LoadDefaultMessages();
    clsLanguages& lang = Lang();
    EXPECT_EQ(lang.UsedMessages(), 17);
    EXPECT_EQ(lang.Message(0).Key, "MSG_DELETE1");
    EXPECT_EQ(lang.Message(15).Key, "MSG_TRAY");
    EXPECT_EQ(lang.Message(15).Text.size(), 86);
    // The closing quotation mark is part of the stored text and counts towards the 86 characters.
    EXPECT_TRUE(lang.Message(15).Text.endsWith("options!\""));
    EXPECT_EQ(lang.Message(16).Key, "MSG_DOWNLOADED");
    EXPECT_FALSE(lang.getMessages("MSG_DOWNLOADED").isEmpty());
    EXPECT_EQ(lang.getMessages("MSG_MINIMIZED"), "Is minimized here!");
    // Keys are found without regard to case. Comparing with the stored text works because raising
    // the first letter changes nothing in this message.
    EXPECT_EQ(lang.getMessages("msg_busy"), lang.Message(5).Text);
    // Stored as listed, blanks included; only the first letter is raised on the way out.
    EXPECT_EQ(lang.Message(1).Text.front(), ' ');
    EXPECT_EQ(lang.getMessages("MSG_DELETE4"), "Delete ");
    // An unknown key gives an empty text, not an error and not the key itself.
    EXPECT_EQ(lang.getMessages("MSG_NOT_THERE"), "");
}

TEST_F(Localisation, MessageTokensAndTheFullTable) {
    clsLanguages& lang = Lang();
    // Token names match in any case, but [Website] stays as it is in a message; getCaption() is
    // the one that replaces it. The second text set under the same name does not displace the
    // first.
    lang.setMessage("MSG_HELLO", "welcome to [programname] by [COMPANYNAME] at [Website]");
    lang.setMessage("msg_hello", "second");
    EXPECT_EQ(lang.getMessages("MSG_HELLO"), "Welcome to Tolvane by Tolvane at [Website]");
    // Fills the free places from the current count upwards. The number in each key is the place it
    // takes, so the last one, K200, sits in place 200 of 201.
    for (int i = lang.UsedMessages(); i < clsLanguages::kMessageCount; ++i) lang.setMessage(QString("K%1").arg(i), "t");
    EXPECT_EQ(lang.UsedMessages(), 201);
    // A full table ignores further messages without an error: the count stays at 201 and the new
    // key is not found.
    lang.setMessage("MSG_202", "too many");
    EXPECT_EQ(lang.UsedMessages(), 201);
    EXPECT_EQ(lang.getMessages("MSG_202"), "");
    EXPECT_EQ(lang.getMessages("K200"), "T");
}

TEST_F(Localisation, LanguageFileScanRules) {
    const QString text = QString::fromUtf8(
        File(Group("English", {"<A>one</A>"}) + Group("Deutsch", {"<A>eins</A>"}) + Group("English", {"<A>two</A>"})));
    QStringList lines;
    ASSERT_TRUE(LanguageFile::FindItems(text, "english", lines));
    QString item;
    EXPECT_TRUE(LanguageFile::FindItem(lines, "a", item));
    EXPECT_EQ(item, "one");  // the first group of a name wins
    // Case is ignored in a language name but blanks are not, neither before nor after it.
    EXPECT_FALSE(LanguageFile::FindItems(text, " English", lines));
    EXPECT_FALSE(LanguageFile::FindItems(text, "English ", lines));
    // Every group is listed in file order, duplicates included, although a lookup by name reaches
    // only the first of them.
    EXPECT_EQ(LanguageFile::LanguageNames(text), QStringList({"English", "Deutsch", "English"}));
    // The items text starts with the rest of its tag line and ends with the TAB before
    // the end tag.
    ASSERT_TRUE(LanguageFile::FindItems(text, "Deutsch", lines));
    // The text between the tags is CR LF, the item, CR LF and a TAB, so splitting at CR LF gives
    // three entries. The exact match also shows that the lines of the earlier "english" search
    // were replaced and not added to.
    EXPECT_EQ(lines, QStringList({"", "\t\t<A>eins</A>", "\t"}));

    // A group without its end tag is read together with the next one.
    const QString merged = "<LANGUAGE_GROUP><LANGUAGE_NAME>First</LANGUAGE_NAME>\r\n"
                           "<LANGUAGE_GROUP><LANGUAGE_NAME>Second</LANGUAGE_NAME></LANGUAGE_GROUP>";
    // The first start tag is paired with the first end tag after it, which here belongs to the
    // second group. Both names lie in that stretch and the first one is taken.
    EXPECT_EQ(LanguageFile::LanguageNames(merged), QStringList({"First"}));
    // Malformed groups: a nameless one is skipped, a missing end tag ends the walk.
    const QString broken = QString::fromUtf8(Group("", {}).replace("<LANGUAGE_NAME></LANGUAGE_NAME>", "") +
                                             Group("Français", {"<A>un</A>"}) + "<LANGUAGE_GROUP>\r\n" +
                                             "<LANGUAGE_NAME>Lost</LANGUAGE_NAME>");
    EXPECT_EQ(LanguageFile::LanguageNames(broken), QStringList({"Français"}));
    // Searching by name follows the same walk as listing the names: a complete group is found
    // despite the broken ones around it, and one without an end tag does not exist.
    EXPECT_TRUE(LanguageFile::FindItems(broken, "Français", lines));
    EXPECT_FALSE(LanguageFile::FindItems(broken, "Lost", lines));
}

// Stray end tags are passed over in one pass, before, between and after the groups.
TEST_F(Localisation, LanguageFileStrayEndTags) {
    // Two end tags in different case, with no line break after the second, so that repeated copies
    // put tags directly next to each other.
    const QByteArray stray = "</LANGUAGE_GROUP>\r\n</language_group>";
    const QString text = QString::fromUtf8(stray + stray + Group("English", {"<A>one</A>"}) + stray +
                                           Group("Deutsch", {"<A>eins</A>"}) + stray);
    EXPECT_EQ(LanguageFile::LanguageNames(text), QStringList({"English", "Deutsch"}));
    QStringList lines;
    ASSERT_TRUE(LanguageFile::FindItems(text, "Deutsch", lines));
    QString item;
    EXPECT_TRUE(LanguageFile::FindItem(lines, "A", item));
    EXPECT_EQ(item, "eins");
    // A group start met while passing over stray end tags is still the next group.
    const QString inside =
        QString::fromUtf8("<LANGUAGE_GROUP><LANGUAGE_NAME>First</LANGUAGE_NAME>" + stray + stray + Group("Second", {}));
    // Of the four end tags in between, the first closes "First" and the other three are stray.
    // "Second" must still be found right behind them.
    EXPECT_EQ(LanguageFile::LanguageNames(inside), QStringList({"First", "Second"}));
}

TEST_F(Localisation, ItemLookupRules) {
    struct Case {
        QStringList lines;
        QString key;
        bool found;
        QString text;
    };
    // What counts is the length before ">", not the indentation: "<A" has two characters and is
    // not found, "\t\t<A" and "<KEY" have four and are. A key must match whole, so "KE" does not
    // find KEY, and an item with an empty text is found all the same.
    const Case cases[] = {
        {{"\t\t<FRMLANGUAGE_COMMAND2>OK</FRMLANGUAGE_COMMAND2>"}, "frmLanguage_Command2", true, "OK"},
        {{"\t\t<FRMLANGUAGE_COMMAND2>OK</FRMLANGUAGE_COMMAND2>"}, "FRMLANGUAGE_COMMAND2", true, "OK"},
        {{"<A>x</A>"}, "A", false, ""},  // the part before ">" is too short
        {{"\t\t<A>x</A>"}, "A", true, "x"},
        {{"  <A>x</A>"}, "A", true, "x"},
        {{"\t\t<K>first</K>", "\t\t<K>second</K>"}, "k", true, "first"},
        {{"\t\t<K>a <b> & c</K>"}, "K", true, "a <b> & c"},
        {{"\t\t<K>no end</K", "\t\t<K>later</K>"}, "K", false, ""},  // the first matching line decides
        {{"", "<KEY>x</KEY>"}, "KE", false, ""},
        {{"<KEY></KEY>"}, "KEY", true, ""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a text found for one case cannot pass for the result of
        // the next. A lookup that fails has to leave it empty.
        QString text;
        EXPECT_EQ(LanguageFile::FindItem(c.lines, c.key, text), c.found) << c.lines.join("|").toStdString();
        EXPECT_EQ(text, c.text) << c.lines.join("|").toStdString();
    }
}

TEST_F(Localisation, ChangeLanguageTranslatesEveryKindOfControl) {
    WriteLanguages(Group("English", kEnglish) + Group("Deutsch", kGerman));
    modLanguages::LoadDefaultMessages();
    frmTest form;
    form.Load();
    Lang().ChangeLanguage(form, "deutsch");
    // The name is kept as it was asked for, not as the file spells it.
    EXPECT_EQ(modLanguages::CurrentLanguage(), "deutsch");
    EXPECT_EQ(form.info0->text(), "Info null");
    EXPECT_EQ(form.info1->text(), "Info eins");  // each element of a group keeps its own text
    EXPECT_EQ(form.title->text(), "Titel");
    EXPECT_EQ(form.ok->text(), "Gut");
    EXPECT_EQ(form.frame->title(), "Rahmen");
    EXPECT_EQ(form.check->text(), "Ankreuzen");
    EXPECT_EQ(form.opt0->text(), "Wahl null");
    EXPECT_EQ(form.opt1->text(), "Wahl eins");
    EXPECT_EQ(form.text->text(), "typed");  // text boxes are never translated
    EXPECT_EQ(form.tabs->tabText(0), "Allgemein");
    EXPECT_EQ(form.tabs->tabText(1), "Erweitert");
    EXPECT_EQ(form.list->headerItem()->text(0), "Titel");
    EXPECT_EQ(form.list->headerItem()->text(1), "Datum");
    EXPECT_EQ(form.modelList->model()->headerData(0, Qt::Horizontal).toString(), "Name");  // absent: kept
    EXPECT_EQ(form.modelList->model()->headerData(1, Qt::Horizontal).toString(), "Größe");
    EXPECT_EQ(form.fileMenu->title(), "&Datei");
    EXPECT_EQ(form.item0->text(), "Öffnen");
    EXPECT_EQ(form.item1->text(), "Schließen");
    EXPECT_EQ(form.catNew->text(), "Neue Kategorie");
    EXPECT_EQ(form.Caption(), "Testfenster");
    EXPECT_EQ(Lang().getMessages("MSG_DELETE3"), "Weiter?");
    EXPECT_EQ(Lang().getMessages("MSG_DELETE4"), "Delete ");  // absent from the language: kept
    form.Unload();
}

TEST_F(Localisation, ChangeLanguageMdiComparesKindsLoosely) {
    WriteLanguages(Group("Deutsch", kGerman));
    class frmLoose : public platform::Form {
    public:
        // Takes the name frmTest so that the kGerman items apply to its only label. The label's
        // kind is registered in other case and with blanks around it.
        frmLoose() : platform::Form("frmTest") {}
        QLabel* label = nullptr;

    protected:
        QWidget* CreateWindow() override {
            auto* w = new QWidget;
            label = new QLabel("Title", w);
            AddControl("lblTitle", " LABEL ", label);
            return w;
        }
    } form;
    form.Load();
    // ChangeLanguage() compares the kind exactly, so " LABEL " is not taken for a label and the
    // text stays. ChangeLanguageMDI() ignores case and outer blanks and translates it.
    Lang().ChangeLanguage(form, "Deutsch");
    EXPECT_EQ(form.label->text(), "Title");
    Lang().ChangeLanguageMDI(form, "Deutsch");
    EXPECT_EQ(form.label->text(), "Titel");
    form.Unload();
}

TEST_F(Localisation, GetCaptionReplacesEveryTokenAndRaisesTheFirstLetter) {
    WriteLanguages(Group("English", {"<K1>visit [website] with [ProgramName] of [companyname]</K1>", "<K2>x</K2>"}));
    frmTest form;
    form.Load();
    EXPECT_EQ(Lang().getCaption("K1"), "");  // no language loaded yet
    // Called for its side effect: it loads the items getCaption() searches. None of them belongs
    // to a control of this form.
    Lang().ChangeLanguage(form, "English");
    EXPECT_EQ(Lang().getCaption("k1"), "Visit " + modQuindle::Website + " with Tolvane of Tolvane");
    EXPECT_EQ(Lang().getCaption("K3"), "");
    form.Unload();
}

TEST_F(Localisation, EnglishFallbackRules) {
    WriteLanguages(Group("English", kEnglish) + Group("Deutsch", kGerman) +
                   Group("OneLine", {"<FRMTEST_CMDOK>Eine</FRMTEST_CMDOK>"}, "\n") +
                   "<LANGUAGE_GROUP><LANGUAGE_NAME>Empty</LANGUAGE_NAME><TRANSLATION_ITEMS></TRANSLATION_ITEMS>"
                   "</LANGUAGE_GROUP>\r\n");
    frmTest form;
    form.Load();
    // The first language asked for is missing: English instead.
    Lang().ChangeLanguage(form, "Klingon");
    // Nothing was in force yet, so the current language becomes English too, not the name that was
    // asked for.
    EXPECT_EQ(modLanguages::CurrentLanguage(), "English");
    EXPECT_EQ(form.ok->text(), "Okay");
    // From a language in the file to a missing one: the first one's items stay in force.
    Lang().ChangeLanguage(form, "Deutsch");
    Lang().ChangeLanguage(form, "Klingon");
    // The name changes although the items remain German, so the current language does not always
    // say which texts are in use.
    EXPECT_EQ(modLanguages::CurrentLanguage(), "Klingon");
    // A new form is needed to see this: the first one already shows "Gut", while this one starts
    // with "OK" and can get "Gut" only from the German items still held.
    frmTest later("frmTest");
    later.Load();
    Lang().ChangeLanguage(later, "Klingon");
    EXPECT_EQ(later.ok->text(), "Gut");
    // Items separated by bare LF make one line: English is loaded instead.
    Lang().ChangeLanguage(later, "OneLine");
    EXPECT_EQ(modLanguages::CurrentLanguage(), "English");
    EXPECT_EQ(later.ok->text(), "Okay");
    // An empty items element is a language without items: no fallback, texts stay.
    frmTest fresh;
    fresh.Load();
    Lang().ChangeLanguage(fresh, "Empty");
    EXPECT_EQ(modLanguages::CurrentLanguage(), "Empty");
    // Empty items count as no lines at all, which is told apart from the single line of "OneLine";
    // only the latter brings in English.
    EXPECT_TRUE(Lang().TranslationItems().isEmpty());
    EXPECT_EQ(fresh.ok->text(), "OK");
    fresh.Unload();
    later.Unload();
    form.Unload();
}

TEST_F(Localisation, WithoutALanguageFileNothingIsTranslated) {
    modLanguages::LoadDefaultMessages();
    frmTest form;
    form.Load();
    Lang().ChangeLanguage(form, "Deutsch");
    // English is reported although nothing was read. LanguageLoaded() is what tells this case from
    // a real English group.
    EXPECT_EQ(modLanguages::CurrentLanguage(), "English");
    EXPECT_EQ(form.ok->text(), "OK");
    EXPECT_EQ(form.Caption(), "Test Window");
    EXPECT_EQ(Lang().getMessages("MSG_DELETE3"), "Continue?");
    EXPECT_FALSE(Lang().LanguageLoaded());
    form.Unload();
}

TEST_F(Localisation, AMessageKeepsItsLastTextWhenTheLanguageLacksIt) {
    WriteLanguages(Group("English", kEnglish) + Group("Deutsch", kGerman));
    modLanguages::LoadDefaultMessages();
    frmTest form;
    form.Load();
    Lang().ChangeLanguage(form, "Deutsch");
    Lang().ChangeLanguage(form, "English");
    // Messages are overwritten in place and not reset on a change of language. English has no
    // MSG_DELETE3, so the German text stays instead of the built-in "Continue?".
    EXPECT_EQ(Lang().getMessages("MSG_DELETE3"), "Weiter?");
    form.Unload();
}

TEST_F(Localisation, PathHelpers) {
    clsLanguages& lang = Lang();
    EXPECT_EQ(lang.LangTrimPath("C:\\a\\b\\Localization.txt"), "Localization.txt");
    EXPECT_EQ(lang.LangTrimPath("/opt/tolvane/Localization.txt"), "Localization.txt");
    EXPECT_EQ(lang.LangTrimPath("Localization.txt"), "Localization.txt");
    EXPECT_EQ(lang.LangTrimPath(""), "");
    // This path lies beside the program folder, where no file has been written.
    EXPECT_FALSE(lang.LangFileExists(folder_.File("Localization.txt")));
    // The content is not a language file at all; LangFileExists() only asks whether a file is
    // there.
    folder_.Write("program/Localization.txt", "x");
    EXPECT_TRUE(lang.LangFileExists(LanguageFile::Path()));
    EXPECT_FALSE(lang.LangFileExists(folder_.Path() + "/program"));  // a folder is no file
    EXPECT_FALSE(lang.LangFileExists(""));
    EXPECT_FALSE(lang.ListLanguages().isValid());
}

TEST_F(Localisation, WrittenEnglishFileLineByLine) {
    class frmLanguage : public platform::Form {
    public:
        frmLanguage() : platform::Form("frmLanguage") {}

    protected:
        QWidget* CreateWindow() override {
            auto* w = new QWidget;
            w->setWindowTitle("Change Language");
            AddControl("Command2", "CommandButton", new QPushButton("OK", w));
            // The registered kind decides, not the widget's class: this line edit counts as a
            // combo box, and no line for it appears in the file.
            AddControl("Combo1", "ComboBox", new QLineEdit(w));
            return w;
        }
    } form;
    form.Load();
    Lang().setMessage("MSG_DELETE3", "Continue?");
    // Takes no form and finds the loaded one by itself. Because the whole file is compared, a form
    // left loaded by another test would add lines and fail this one.
    Lang().makeLocalizationFile();
    const QStringList lines = QString::fromUtf8(folder_.Read("program/Localization.txt")).split("\r\n");
    // The order is fixed: the controls of a form, then its caption, then the messages. Only one
    // message is expected because the built-in ones were not loaded.
    const QStringList expected{
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<XML_DIZ_INFO>",
        "\t<LOCALIZATION_FILE_INFO>",
        "\t\t<LOCALIZATION_FILE_VERSION>1.0</LOCALIZATION_FILE_VERSION>",
        "\t</LOCALIZATION_FILE_INFO>",
        "<LANGUAGE_GROUP xml:lang=\"en\">",
        "\t<LANGUAGE_NAME>English</LANGUAGE_NAME>",
        "\t<DESCRIPTION>" + LanguageFile::TranslatorNote() + "</DESCRIPTION>",
        "\t<TRANSLATION_ITEMS>",
        "\t\t<FRMLANGUAGE_COMMAND2>OK</FRMLANGUAGE_COMMAND2>",
        "\t\t<FRMLANGUAGE_CAPTION>Change Language</FRMLANGUAGE_CAPTION>",
        "\t\t<MSG_DELETE3>Continue?</MSG_DELETE3>",
        "\t</TRANSLATION_ITEMS>",
        "</LANGUAGE_GROUP>",
        "</XML_DIZ_INFO>",
        "",  // the last line ends with CR LF too
    };
    EXPECT_EQ(lines, expected);
    // The list above takes the note from the same function and would accept any wording, so its
    // beginning and end are checked here.
    EXPECT_TRUE(LanguageFile::TranslatorNote().startsWith("This file contains various translations"));
    EXPECT_TRUE(LanguageFile::TranslatorNote().endsWith("button in the Languages window."));
    form.Unload();
}

TEST_F(Localisation, WrittenFileReadsBackIntoTheSameTexts) {
    frmTest form;
    form.Load();
    // An item must fit on one line, so the line break comes back as a blank, while the markup
    // characters come back unchanged.
    form.title->setText("A <b> & c\r\nsecond line");
    form.info1->setText("lower case");
    modLanguages::LoadDefaultMessages();
    Lang().makeLocalizationFile();
    const QString written = QString::fromUtf8(folder_.Read("program/Localization.txt"));
    // The file holds the text as the control shows it. The first letter is raised only when the
    // text is applied, which is why the other form shows "Lower case".
    EXPECT_TRUE(written.contains("\t\t<FRMTEST_LBLINFO1>lower case</FRMTEST_LBLINFO1>\r\n"));
    EXPECT_TRUE(written.contains("\t\t<FRMTEST_MNUCATNEW0>New Category</FRMTEST_MNUCATNEW0>\r\n"));
    EXPECT_TRUE(written.contains("\t\t<FRMTEST_MNUFILEITEM1>Close</FRMTEST_MNUFILEITEM1>\r\n"));
    EXPECT_TRUE(written.contains("\t\t<FRMTEST_LVFILES_COL2>Size</FRMTEST_LVFILES_COL2>\r\n"));
    EXPECT_FALSE(written.contains("TEXT1"));

    // A second form starts with its original texts, so the changed title can only have come from
    // the file.
    frmTest other;
    other.Load();
    Lang().ChangeLanguage(other, "English");
    EXPECT_EQ(other.title->text(), "A <b> & c second line");
    EXPECT_EQ(other.info1->text(), "Lower case");
    EXPECT_EQ(other.tabs->tabText(1), "Advanced");
    other.Unload();
    form.Unload();
}

TEST_F(Localisation, AWriteThatFailsKeepsTheOldFile) {
    // A folder where the file should be: nothing can replace it, and nothing is shown.
    folder_.Write("program/Localization.txt/keep", "old");
    Lang().makeLocalizationFile();
    EXPECT_EQ(folder_.Read("program/Localization.txt/keep"), "old");
}

TEST_F(Localisation, LoadAllFormsLoadsTheListInItsOrder) {
    std::vector<QString> order;
    // Notes its name on each load in a list shared by all the forms. It calls the base OnLoad() as
    // well, or the load count would stay at zero.
    class frmOrdered : public frmTest {
    public:
        frmOrdered(const QString& name, std::vector<QString>& order) : frmTest(name), order_(order) {}

    protected:
        void OnLoad() override {
            frmTest::OnLoad();
            order_.push_back(Name());
        }
        std::vector<QString>& order_;
    };
    frmOrdered language("frmLanguage", order), addFeed("frmAddFeed", order), extra("frmExtra", order);
    // Registered in a different order than the one expected below, so the result shows that the
    // list in modLanguages decides and not the registration. The functions return forms that live
    // in this test.
    modLanguages::RegisterForm("frmExtra", [&]() -> platform::Form& { return extra; });
    modLanguages::RegisterForm("frmLanguage", [&]() -> platform::Form& { return language; });
    modLanguages::RegisterForm("frmAddFeed", [&]() -> platform::Form& { return addFeed; });
    language.Load();
    // Forgets the load just made by hand, leaving only what LoadAllForms() loads.
    order.clear();
    modLanguages::LoadAllForms();
    EXPECT_EQ(order, std::vector<QString>({"frmAddFeed", "frmExtra"}));
    EXPECT_EQ(language.loads, 1);  // already loaded: left as it was
    // The registered functions refer to forms local to this test, so they are replaced by empty
    // ones before those forms are gone.
    for (const char* name : {"frmExtra", "frmLanguage", "frmAddFeed"}) modLanguages::RegisterForm(name, {});
    for (platform::Form* f : {static_cast<platform::Form*>(&language), static_cast<platform::Form*>(&addFeed),
                              static_cast<platform::Form*>(&extra)}) {
        f->Unload();
    }
}
