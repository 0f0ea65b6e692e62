/*
 * Exercises the platform layer: code page conversion, message boxes and save dialogs, the XML
 * tree, the typed settings store, the life cycle of forms, and the HTTP server that tests download
 * from. Dialogs are tested in two ways: a recorder answers from a script, or the handler is set to
 * empty so that the real Qt dialog opens. A real dialog blocks its caller, so the ModalAnswer that
 * ends it is created before the call. Handlers and the write-denied switch outlive a test, so a
 * test that sets one by hand puts it back.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/platform/CodePage.h"
#include "core/platform/Form.h"
#include "core/platform/MachineStore.h"
#include "core/platform/MsgBox.h"
#include "core/platform/SaveAs.h"
#include "core/platform/XmlDom.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using testing_support::TempProgramFolder;

TEST(CodePage, Windows1252BothWays) {
    // The euro sign and Ÿ lie in 0x80 to 0x9F, where Windows-1252 has printable characters and
    // Latin-1 has control codes, so a plain Latin-1 conversion would fail here.
    EXPECT_EQ(ToAnsi(QString::fromUtf8("aé€Ÿ")), QByteArray("a\xe9\x80\x9f"));
    // A character the code page lacks becomes a single question mark.
    EXPECT_EQ(ToAnsi(QString::fromUtf8("a\u4e2d")), QByteArray("a?"));
    EXPECT_EQ(FromAnsi(QByteArray("a\xe9\x80\x9f")), QString::fromUtf8("aé€Ÿ"));
    // Each byte must survive the way to text and back, even 81, 8D, 8F, 90 and 9D, to which
    // Windows-1252 assigns no character.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, static_cast<char>(b));
        EXPECT_EQ(ToAnsi(FromAnsi(one)), one) << b;
    }
}

TEST(MsgBox, RecorderAnswersFromTheScriptThenWithTheDefault) {
    testing_support::MsgBoxRecorder boxes;
    // One answer is scripted and the first box uses it up. The next two get their default button:
    // the second of Yes and No is No, and a box without a style has only OK.
    boxes.Answer(vbRetry);
    EXPECT_EQ(MsgBox("a", vbRetryCancel | vbExclamation, "T"), vbRetry);
    EXPECT_EQ(MsgBox("b", vbYesNo | vbDefaultButton2), vbNo);
    EXPECT_EQ(MsgBox("c"), vbOK);
    ASSERT_EQ(boxes.Count(), 3);
    // The style is one number that combines buttons, icon and default button; Icon and Buttons
    // each take out their own part.
    EXPECT_EQ(boxes.Boxes()[0].Icon(), vbExclamation);
    EXPECT_EQ(boxes.Boxes()[0].Buttons(), vbRetryCancel);
    // ShowFunctionError goes through MsgBox too, so the recorder catches it: the name ends up in
    // the title, the 0 and the text in the prompt.
    ShowFunctionError("AddFeed", 0, "Disk full");
    EXPECT_EQ(boxes.Last().prompt, "Error on Line 0\r\n\r\nDisk full");
    EXPECT_EQ(boxes.Last().title, "AddFeed Function");
    EXPECT_EQ(boxes.Last().Icon(), vbCritical);
}

TEST(MsgBox, ABoxThatEndsWithoutAChoiceNeverAnswersYes) {
    // The real box: ended from outside (the program ends while it waits), no button pressed.
    const MsgBoxHandler previous = SetMsgBoxHandler({});
    struct Case {
        int style;
        MsgBoxResult answer;
    };
    // The expected answer is Cancel where the box has that button, No for a plain Yes/No box, and
    // OK where there is nothing else to choose.
    const Case cases[] = {
        {vbYesNo | vbQuestion, vbNo},
        {vbYesNoCancel, vbCancel},
        {vbRetryCancel, vbCancel},
        {vbOKOnly, vbOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Rejecting the dialog ends it without any button being pressed.
        testing_support::ModalAnswer end(testing_support::ModalOf<QDialog>,
                                         [](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
        EXPECT_EQ(MsgBox("Delete everything?", c.style, "Delete?"), c.answer);
        // Shows that a real box was open; without this check an answer given with no dialog at all
        // would pass.
        EXPECT_TRUE(end.Seen());
    }
    SetMsgBoxHandler(previous);
}

TEST(SaveAs, TheRealDialogNamesANewFileWithItsSuffixOrNothingOnCancel) {
    QTemporaryDir folder;
    // With an empty handler AskSaveFileName opens the real dialog; the previous handler is kept to
    // be put back at the end.
    const SaveAsHandler previous = SetSaveAsHandler({});
    const SaveAsRequest request{"Save As ...", "Text Files (*.txt)", "txt", folder.path(), nullptr};
    struct Case {
        const char* name;
        QString typed;  // empty: Cancel
        QString expected;
    };
    // The default suffix goes only to a name that has none: "export" becomes export.txt, while
    // "export.htm" stays as typed.
    const Case cases[] = {
        {"a name without its suffix", "export", folder.path() + "/export.txt"},
        {"a name with another suffix", "export.htm", folder.path() + "/export.htm"},
        {"Cancel", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFileDialog::Options options;
        QString title, suffix, shownFolder;
        QStringList filters;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        // The name goes into the dialog's own name field and is accepted there, as a user
        // does; until the dialog is gone, again (a first accept may only change its folder).
        testing_support::ModalAnswer answer(testing_support::ModalOf<QFileDialog>, [&](QWidget* w) {
            // The dialog's settings are copied out while it is open, because the checks run after
            // AskSaveFileName has returned.
            auto* dialog = static_cast<QFileDialog*>(w);
            title = dialog->windowTitle();
            mode = dialog->acceptMode();
            suffix = dialog->defaultSuffix();
            filters = dialog->nameFilters();
            options = dialog->options();
            shownFolder = dialog->directory().absolutePath();
            if (c.typed.isEmpty()) {
                dialog->reject();
                return;
            }
            // This is the object name of the name field in Qt's own dialog; a native dialog has no
            // such child. A failed ASSERT here leaves only the lambda, not the test.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(folder.path() + "/" + c.typed);
            // QFileDialog declares accept as protected, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        EXPECT_EQ(AskSaveFileName(request), c.expected);
        EXPECT_TRUE(answer.Seen());
        EXPECT_EQ(title, "Save As ...");
        EXPECT_EQ(mode, QFileDialog::AcceptSave);
        EXPECT_EQ(suffix, "txt");
        EXPECT_EQ(filters, QStringList{"Text Files (*.txt)"});
        // The dialog must still ask before an existing file is replaced.
        EXPECT_FALSE(options.testFlag(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(shownFolder, QDir(folder.path()).absolutePath());
        EXPECT_FALSE(QApplication::activeModalWidget());
    }
    SetSaveAsHandler(previous);
}

TEST(SaveAs, TheRecorderAnswersFromItsScriptThenCancels) {
    testing_support::SaveAsRecorder saveAs;
    // Only the first request has an answer; the second gets an empty name, the same result as
    // Cancel.
    saveAs.Answer("/tmp/a.txt");
    EXPECT_EQ(AskSaveFileName({"Save As ...", "Text Files (*.txt)", "txt", "/tmp", nullptr}), "/tmp/a.txt");
    EXPECT_EQ(AskSaveFileName({"Other", "", "", "", nullptr}), "");
    ASSERT_EQ(saveAs.Count(), 2);
    EXPECT_EQ(saveAs.Requests()[0].nameFilter, "Text Files (*.txt)");
    EXPECT_EQ(saveAs.Last().title, "Other");
}

TEST(XmlDom, KeepsOrderDropsWhitespaceAndJoinsText) {
    XmlDocument doc;
    ASSERT_TRUE(
        doc.LoadXml("<a z='1' b='2'>\n  <x>one <![CDATA[<two>]]> &amp; <i>three</i></x>\n  <!-- c -->\n  <y/>\n</a>"));
    XmlNode a = doc.DocumentElement();
    // Attributes keep the order they were written in, z before b, and are not sorted.
    EXPECT_EQ(a.AttributeName(0), "z");
    EXPECT_EQ(a.AttributeName(1), "b");
    ASSERT_EQ(a.ChildCount(), 3);  // x, the comment, y: no whitespace text
    // Text joins all pieces in document order: "one ", the CDATA "<two>", " & " from the entity,
    // and "three" from inside the nested element.
    EXPECT_EQ(a.Child(0).Text(), "one <two> & three");
    EXPECT_EQ(a.Child(1).NodeName(), "#comment");
    EXPECT_EQ(a.Child(2).NodeName(), "y");
}

TEST(XmlDom, AMovedDocumentKeepsItsNodesAndLeavesTheOtherEmpty) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<data><items><item id='a'>one</item></items><latest>7</latest></data>"));
    // This handle is taken before the move. It must stay valid and equal to the node the new owner
    // finds, so a move may not rebuild the tree.
    const XmlNode items = doc.SelectSingleNode(".//data/items");
    XmlDocument moved(std::move(doc));
    EXPECT_EQ(moved.SelectSingleNode(".//data/items"), items);
    EXPECT_EQ(items.Child(0).Text(), "one");
    EXPECT_EQ(moved.Xml(), "<data><items><item id=\"a\">one</item></items><latest>7</latest></data>");
    // The moved-from document has no root but stays usable: it can load again.
    EXPECT_TRUE(doc.DocumentElement().IsNull());
    ASSERT_TRUE(doc.LoadXml("<x/>"));
    EXPECT_EQ(doc.DocumentElement().NodeName(), "x");
}

TEST(XmlDom, NamesMatchAsWrittenWithoutNamespaces) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<feed xmlns='http://www.w3.org/2005/Atom'><entry/></feed>"));
    // A default namespace does not matter to a lookup, so plain "feed" matches. A prefix counts as
    // part of the name, so below only "atom:feed" finds the element.
    EXPECT_FALSE(doc.SelectSingleNode(".//feed").IsNull());
    ASSERT_TRUE(doc.LoadXml("<atom:feed xmlns:atom='http://www.w3.org/2005/Atom'/>"));
    EXPECT_TRUE(doc.SelectSingleNode(".//feed").IsNull());
    EXPECT_FALSE(doc.SelectSingleNode(".//atom:feed").IsNull());
    ASSERT_TRUE(doc.LoadXml("<x><rss><channel><title>t</title></channel></rss></x>"));
    EXPECT_EQ(doc.SelectSingleNode(".//rss/channel").ChildElement("title").Text(), "t");
    // Path steps run from parent to child, so the reversed path finds nothing.
    EXPECT_TRUE(doc.SelectSingleNode(".//channel/rss").IsNull());
}

TEST(XmlDom, RejectsWhatIsNotXmlAndNeverExpandsEntities) {
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadXml("not xml"));
    EXPECT_FALSE(doc.LoadXml("<a><b></a>"));
    EXPECT_FALSE(doc.LoadXml(""));
    EXPECT_FALSE(doc.ParseError().isEmpty());
    // The document itself loads, but the external entity must not bring in the content of the
    // named file, which would show as "root:".
    ASSERT_TRUE(doc.LoadXml("<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>"));
    EXPECT_FALSE(doc.DocumentElement().Text().contains("root:"));
}

TEST(XmlDom, CreateAppendMoveRemoveAndSaveAtomically) {
    TempProgramFolder folder;
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<data><items/></data>"));
    XmlNode items = doc.SelectSingleNode(".//data/items");
    // A created element belongs to the document but is outside its tree, so searches miss it until
    // it is appended.
    XmlNode item = doc.CreateElement("item");
    item.SetAttribute("id", "abc");
    item.SetAttribute("status", "0");
    // AppendChild returns the appended node, so the text goes into the title and not into the
    // item. Its special characters are escaped only on saving.
    item.AppendChild(doc.CreateElement("title")).SetText("A & <B>");
    EXPECT_TRUE(doc.SelectSingleNode(".//item").IsNull());  // not placed yet
    items.AppendChild(item);
    item.SetAttribute("id", "abd");  // an existing attribute keeps its place
    EXPECT_EQ(item.AttributeName(0), "id");
    XmlNode latest = doc.CreateElement("latest");
    latest.SetText("2026");
    doc.DocumentElement().AppendChild(latest);
    ASSERT_TRUE(doc.Save(folder.File("f.fdb")));
    EXPECT_EQ(folder.Read("f.fdb"),
              QByteArray("<data><items><item id=\"abd\" status=\"0\"><title>A &amp; &lt;B&gt;</title></item></items>"
                         "<latest>2026</latest></data>"));
    // Appending a placed node moves it.
    doc.DocumentElement().AppendChild(items);
    // Moving items to the end leaves latest as the first child; a copy would have kept items in
    // front.
    EXPECT_EQ(doc.DocumentElement().Child(0).NodeName(), "latest");
    EXPECT_TRUE(items.RemoveChild(items.Child(0)));
    EXPECT_EQ(items.ChildCount(), 0);
    // A save that cannot happen leaves the old file as it was.
    EXPECT_FALSE(doc.Save(folder.File("nofolder/f.fdb")));
    // The item was removed in memory after the first save, so finding it here shows that the file
    // still holds what that save wrote.
    XmlDocument again;
    ASSERT_TRUE(again.LoadFile(folder.File("f.fdb")));
    EXPECT_EQ(again.SelectSingleNode(".//data/items/item/title").Text(), "A & <B>");
    // The bytes of a file read already load as the file does (its encoding told by its
    // bytes), and what a save would write can be had as bytes.
    XmlDocument fromBytes;
    ASSERT_TRUE(fromBytes.LoadBytes(folder.Read("f.fdb")));
    EXPECT_EQ(fromBytes.Bytes(), folder.Read("f.fdb"));
    // UTF-16 little endian with its byte order mark. The length is passed because the zero bytes
    // would end a C string: 2 bytes of mark plus 8 characters of 2 bytes make 18. Bytes gives
    // UTF-8, where é takes two bytes.
    ASSERT_TRUE(fromBytes.LoadBytes(QByteArray("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18)));
    EXPECT_EQ(fromBytes.Bytes(), QByteArray("<a>\xC3\xA9</a>"));
    EXPECT_FALSE(fromBytes.LoadBytes("<a>"));
}

TEST(XmlDom, BlankTextIsKeptOnlyWhenAsked) {
    const QString text = "<a>\n  <t><div>Big <b>red</b> <i>dog</i></div></t>\n  <y> </y>\n</a>";
    XmlDocument dropped;
    ASSERT_TRUE(dropped.LoadXml(text));
    // The program's own files: read by child position, their layout is no node.
    EXPECT_EQ(dropped.DocumentElement().ChildCount(), 2);
    // The blank between the b and i elements is dropped as well, so "red" and "dog" run together;
    // the space inside "Big " stays because it is part of a longer text.
    EXPECT_EQ(dropped.DocumentElement().Child(0).Text(), "Big reddog");
    EXPECT_EQ(dropped.DocumentElement().Child(1).ChildCount(), 0);
    XmlDocument kept;
    ASSERT_TRUE(kept.LoadXml(text, BlankText::Keep));
    // Five children: t and y, plus the blank text before, between and after them.
    EXPECT_EQ(kept.DocumentElement().ChildCount(), 5);
    EXPECT_EQ(kept.SelectSingleNode(".//a/t").Text(), "Big red dog");
    EXPECT_EQ(kept.SelectSingleNode(".//a/y").Text(), " ");
}

// Text, SetText and RemoveChild on elements nested deeper than the stack allows: the
// library destroys subtrees recursively, so removal goes leaves first.
TEST(XmlDom, DeepNestingNeedsNoStack) {
    constexpr int kDepth = 1000000;
    QByteArray xml = "<data><deep>";
    // Each level takes 7 bytes, 3 for the opening tag and 4 for the closing one; the 64 cover the
    // text around them.
    xml.reserve(kDepth * 7 + 64);
    for (int i = 0; i < kDepth; ++i) xml += "<b>";
    xml += "x";
    for (int i = 0; i < kDepth; ++i) xml += "</b>";
    xml += "</deep><other>y</other></data>";
    // Both ways of dropping the deep subtree are tried, each on a fresh document: SetText replaces
    // the content of the element, RemoveChild takes out the element itself.
    for (const bool byRemove : {false, true}) {
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(QString::fromLatin1(xml)));
        XmlNode deep = doc.SelectSingleNode(".//data/deep");
        // The only text lies below a million levels, so a recursive walk could run out of stack
        // here.
        EXPECT_EQ(deep.Text(), "x");
        EXPECT_EQ(doc.DocumentElement().Text(), "xy");
        if (byRemove) {
            EXPECT_TRUE(doc.DocumentElement().RemoveChild(deep));
        } else {
            deep.SetText("flat");
        }
        EXPECT_EQ(doc.Xml(),
                  byRemove ? "<data><other>y</other></data>" : "<data><deep>flat</deep><other>y</other></data>");
    }
}

TEST(MachineStore, TypedValuesKeysAndRights) {
    TempProgramFolder folder;
    using namespace MachineStore;
    const QString key = "SOFTWARE\\Tolvane\\Tolvane\\Settings";
    EXPECT_EQ(OpenKey(key), kNotFound);
    ASSERT_EQ(CreateKey(key), kSuccess);
    // Key paths match without regard to letter case, and so do the value names queried below.
    EXPECT_EQ(OpenKey("software\\tolvane\\TOLVANE\\settings"), kSuccess);
    EXPECT_EQ(SetString(key, "showHelp", "0"), kSuccess);
    EXPECT_EQ(SetDword(key, "Count", 7), kSuccess);
    // Tab, line break and backslash must come back unchanged.
    EXPECT_EQ(SetString(key, "multi", "a\tb\nc\\d"), kSuccess);
    Value v;
    ASSERT_EQ(QueryValue(key, "SHOWHELP", v), kSuccess);
    EXPECT_EQ(v.type, kString);
    EXPECT_EQ(v.text, "0");
    ASSERT_EQ(QueryValue(key, "count", v), kSuccess);
    EXPECT_EQ(v.type, kDword);
    EXPECT_EQ(v.number, 7u);
    ASSERT_EQ(QueryValue(key, "multi", v), kSuccess);
    EXPECT_EQ(v.text, "a\tb\nc\\d");
    EXPECT_EQ(QueryValue(key, "none", v), kNotFound);
    // While writing is denied, setting a value and creating a key both report it instead of
    // failing silently.
    SetWriteDenied(true);
    EXPECT_EQ(SetString(key, "x", "y"), kAccessDenied);
    EXPECT_EQ(CreateKey("SOFTWARE\\Other"), kAccessDenied);
    SetWriteDenied(false);
    // A path with parent steps is reported as not found and is not followed.
    EXPECT_EQ(OpenKey("SOFTWARE\\..\\..\\etc"), kNotFound);
}

namespace {
// A form with the kinds of control the tests below need. It counts its loads and unloads, and
// allowClose decides whether an unload may go ahead.
class TestForm : public Form {
public:
    TestForm() : Form("frmTest") {}
    int loads = 0, unloads = 0;
    bool allowClose = true;
    QLabel* label = nullptr;

protected:
    // Runs on each load, so label points to the newest window's control. The order of the
    // AddControl calls is the order of Controls(): 0 is the label, 1 and 2 the buttons, 3 the
    // list, 4 the menu. The two buttons share a name and differ only by index. The widgets have
    // the window as parent and are deleted with it.
    QWidget* CreateWindow() override {
        auto* w = new QDialog;
        auto* layout = new QVBoxLayout(w);
        label = new QLabel("Name:", w);
        auto* b0 = new QPushButton("OK", w);
        auto* b1 = new QPushButton("Cancel", w);
        auto* tree = new QTreeWidget(w);
        tree->setHeaderLabels({"Title", "Published On"});
        for (QWidget* c : {static_cast<QWidget*>(label), static_cast<QWidget*>(b0), static_cast<QWidget*>(b1),
                           static_cast<QWidget*>(tree)}) {
            layout->addWidget(c);
        }
        auto* menu = new QMenu("&File", w);
        AddControl("Label1", "Label", label);
        AddControl("cmdButton", "CommandButton", b0, 0);
        AddControl("cmdButton", "CommandButton", b1, 1);
        AddControl("lstItems", "ListView", tree);
        AddControl("mnuFile", "Menu", menu);
        w->setWindowTitle("Test");
        return w;
    }
    void OnLoad() override { ++loads; }
    bool OnQueryUnload(UnloadMode) override { return allowClose; }
    void OnUnload() override { ++unloads; }
};
}  // namespace

TEST(Form, LoadUnloadAndTheListOfLoadedWindows) {
    TestForm form;
    EXPECT_FALSE(form.IsLoaded());
    form.Load();
    // Loading a loaded form changes nothing, so OnLoad has run only once.
    form.Load();
    EXPECT_EQ(form.loads, 1);
    EXPECT_EQ(Form::Loaded(), QList<Form*>({&form}));
    ASSERT_EQ(form.Controls().size(), 5u);
    EXPECT_EQ(form.Controls()[2].index, 1);
    // The name is matched without regard to letter case; the index picks the second button of the
    // two.
    EXPECT_EQ(form.FindControl("cmdbutton", 1)->object, form.Controls()[2].object);
    // A refusal in OnQueryUnload makes Unload return false, and the form stays loaded.
    form.allowClose = false;
    EXPECT_FALSE(form.Unload());
    EXPECT_TRUE(form.IsLoaded());
    form.allowClose = true;
    EXPECT_TRUE(form.Unload());
    EXPECT_EQ(form.unloads, 1);
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_TRUE(Form::Loaded().isEmpty());
    form.Load();  // a second load builds the window afresh
    EXPECT_EQ(form.loads, 2);
    form.Window()->close();  // the close box unloads
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(form.unloads, 2);
}

TEST(Form, AWindowDeletedWithItsParentLeavesTheList) {
    TestForm form;
    auto* parent = new QWidget;
    form.Load();
    // Given a parent, the window is destroyed along with it, without Unload being called. The form
    // has to notice this by itself.
    form.Window()->setParent(parent);
    delete parent;
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_TRUE(Form::Loaded().isEmpty());
    // The form can be loaded again with a new window and is listed once.
    form.Load();
    EXPECT_EQ(Form::Loaded(), QList<Form*>({&form}));
    EXPECT_TRUE(form.Unload());
    EXPECT_TRUE(Form::Loaded().isEmpty());
}

TEST(Form, CaptionsOfEveryTranslatableKind) {
    TestForm form;
    form.Load();
    const auto& c = form.Controls();
    EXPECT_EQ(ControlCaption(c[0]), "Name:");
    EXPECT_TRUE(SetControlCaption(c[1], "Fine"));
    EXPECT_EQ(ControlCaption(c[1]), "Fine");
    // The items of a list view are its column headers, counted from 1: item 2 is "Published On",
    // and item 3 is past the end and refused.
    EXPECT_EQ(ControlItemCount(c[3]), 2);
    EXPECT_EQ(ControlItemText(c[3], 2), "Published On");
    EXPECT_TRUE(SetControlItemText(c[3], 2, "Veröffentlicht"));
    EXPECT_EQ(ControlItemText(c[3], 2), QString::fromUtf8("Veröffentlicht"));
    EXPECT_FALSE(SetControlItemText(c[3], 3, "x"));
    // The ampersand that marks the access key is part of the caption and is kept.
    EXPECT_TRUE(SetControlCaption(c[4], "&Datei"));
    EXPECT_EQ(ControlCaption(c[4]), "&Datei");
    form.SetCaption("Other");
    EXPECT_EQ(form.Caption(), "Other");
    form.Unload();
}

TEST(Form, ShowModalReturnsWhenTheWindowHides) {
    TestForm form;
    // Gives the window only while it is visible, so the answer acts once ShowModal has really
    // shown it.
    const auto shown = [&]() -> QWidget* { return form.IsVisible() ? form.Window() : nullptr; };
    {
        // ShowModal loads the form itself, as no Load comes before it. Hiding ends the modal wait
        // but keeps the form loaded.
        testing_support::ModalAnswer hide(shown, [&](QWidget*) { form.Hide(); });
        form.ShowModal();
        EXPECT_TRUE(hide.Seen());
    }
    EXPECT_TRUE(form.IsLoaded());
    {
        // Unloading from inside the modal wait ends it as well, and this time the form is gone
        // afterwards. The block has its own answer, as the first one ended with its scope.
        testing_support::ModalAnswer unload(shown, [&](QWidget*) { form.Unload(); });
        form.ShowModal();
        EXPECT_TRUE(unload.Seen());
    }
    EXPECT_FALSE(form.IsLoaded());
}

// Showing a window runs handlers (its show event; pending events, for some windows) that may
// unload the form: the show then ends with the form unloaded.
TEST(Form, AFormUnloadedWhileItIsShownStaysUnloaded) {
    TestForm form;
    form.Load();
    // An event filter sees the show event before the window does, so the unload happens while Show
    // is still running. Returning false lets the event go on.
    struct UnloadOnShow : QObject {
        Form* form = nullptr;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) form->Unload();
            return false;
        }
    } unloadOnShow;
    unloadOnShow.form = &form;
    form.Window()->installEventFilter(&unloadOnShow);
    form.Show();
    EXPECT_FALSE(form.IsLoaded());
    // Show must not load the form again, nor unload it a second time.
    EXPECT_EQ(form.unloads, 1);
    EXPECT_TRUE(Form::Loaded().isEmpty());
}

TEST(HttpTestServer, AnswersDelaysAndGzip) {
    testing_support::HttpTestServer server;
    server.Route("/a", testing_support::HttpResponse::Ok("<rss/>"));
    auto z = testing_support::HttpResponse::Ok("zipped body");
    // The server sends this body compressed. QNetworkAccessManager unpacks it by itself when the
    // request sets no Accept-Encoding, so the plain text is read below.
    z.gzip = true;
    server.Route("/z", z);
    QNetworkAccessManager nam;
    // Waits until the reply has finished before reading it, so the body is whole. The reply is
    // released with deleteLater, as Qt asks for replies.
    auto get = [&](const QString& path) {
        QNetworkReply* r = nam.get(QNetworkRequest(QUrl(server.Url(path))));
        EXPECT_TRUE(testing_support::WaitUntil([&] { return r->isFinished(); }));
        const QByteArray body = r->readAll();
        r->deleteLater();
        return body;
    };
    EXPECT_EQ(get("/a"), "<rss/>");
    EXPECT_EQ(get("/z"), "zipped body");
    // A path without a route is still answered, with a "Not Found" body.
    EXPECT_TRUE(get("/none").contains("Not Found"));
    // Requests are counted by path: three were made, but only one for this path.
    EXPECT_EQ(server.RequestCount("/a"), 1);
}
