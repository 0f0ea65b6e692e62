#pragma once
// The main window loaded offscreen in a temporary program folder over a small Feeds
// Database, for the tests of the category tree, the category dialog and the feed dialog.
// Every message box goes to a recorder; the machine counts as connected.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "core/mRegistry.h"
#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/Connection.h"
#include "core/platform/Form.h"
#include "core/platform/TreeView.h"
#include "feeds/FeedFetch.h"
#include "shell/frmMain.h"
#include "shell/frmOptionBar.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

namespace subscriptions {

// Two categories with feeds and an empty one. Ids are GUID text, so Feed Data files exist
// for them.
inline const QByteArray kDatabase =
    "<categories>"
    "<category name=\"News\">"
    "<feed name=\"Daily\" type=\"0\" id=\"11111111-1111-1111-1111-111111111111\">http://daily.example/rss</feed>"
    "<feed name=\"Atom One\" type=\"1\" id=\"22222222-2222-2222-2222-222222222222\">http://atom.example/feed</feed>"
    "</category>"
    "<category name=\"Tech\">"
    "<feed name=\"Gadgets\" type=\"2\" id=\"33333333-3333-3333-3333-333333333333\">http://gadgets.example/pod</feed>"
    "</category>"
    "<category name=\"Empty\"/>"
    "</categories>";
inline const QString kDaily = QStringLiteral("11111111-1111-1111-1111-111111111111");
inline const QString kAtomOne = QStringLiteral("22222222-2222-2222-2222-222222222222");
inline const QString kGadgets = QStringLiteral("33333333-3333-3333-3333-333333333333");

class SubscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<testing_support::TempProgramFolder>();
        shell_tests::ResetProgramState();
        shell_tests::PlaceControlLibrary(*folder_);
        previousEnd_ = frmMain::SetProgramEnd([] {});
        previousProbe_ = platform::SetConnectionProbe([] { return true; });
        boxes_ = std::make_unique<testing_support::MsgBoxRecorder>();
        Write("feeds.fdb", kDatabase);
    }

    void TearDown() override {
        platform::Form::UnloadAll();
        Settle();
        boxes_.reset();
        FeedFetch::SetTimeouts(FeedFetch::Timeouts{});
        platform::SetConnectionProbe(std::move(previousProbe_));
        frmMain::SetProgramEnd(std::move(previousEnd_));
        folder_.reset();
    }

    QString File(const QString& name) const { return folder_->File("program/" + name); }
    void Write(const QString& name, const QByteArray& bytes) const { folder_->Write("program/" + name, bytes); }
    QByteArray Read(const QString& name) const { return folder_->Read("program/" + name); }
    QByteArray Database() const { return Read("feeds.fdb"); }

    static void Settle() { shell_tests::Settle(2); }

    // The main window, shown, with the option pane docked and the tree filled.
    frmMain& LoadMain() {
        frmMain& main = frmMain::Default();
        main.Load();
        main.MainWindow()->setWindowState(Qt::WindowNoState);
        main.MainWindow()->resize(900, 700);
        main.MainWindow()->show();
        Settle();
        return main;
    }

    platform::QtTreeView& Tree() const { return *frmOptionBar::Default().Tree(); }
    QTreeWidget* TreeWidget() const { return frmOptionBar::Default().tvCategories(); }
    platform::TreeNode Node(const QString& key) const { return Tree().Find(key); }
    platform::TreeNode Category(const QString& name) const { return frmOptionBar::Default().FindCategory(name); }
    // Selects the node and shows it (its category opened).
    platform::TreeNode Select(platform::TreeNode node) const {
        frmOptionBar::Default().RevealNode(node);
        return node;
    }
    // The middle of the node's row, in the viewport's coordinates.
    QPoint PosOf(platform::TreeNode node) const {
        frmOptionBar::Default().RevealNode(node);
        return TreeWidget()->visualItemRect(platform::QtTreeView::ItemOf(node)).center();
    }
    QStringList Children(platform::TreeNode node) const {
        QStringList texts;
        for (const platform::TreeNode& child : Tree().Children(node)) texts << Tree().Text(child);
        return texts;
    }
    QStringList BoxTitles() const {
        QStringList titles;
        for (const platform::MsgBoxRequest& box : boxes_->Boxes()) titles << box.title;
        return titles;
    }

    // Answers the modal dialog form with action once it is shown, for certain (again while
    // it stays up, failing the test at a deadline); keep the answer until the dialog ran.
    [[nodiscard]] static std::unique_ptr<testing_support::ModalAnswer> WhenShown(platform::Form& form,
                                                                                 std::function<void()> action) {
        return std::make_unique<testing_support::ModalAnswer>(testing_support::ShownForm(form),
                                                              [action](QWidget*) { action(); });
    }

    std::unique_ptr<testing_support::TempProgramFolder> folder_;
    std::unique_ptr<testing_support::MsgBoxRecorder> boxes_;
    frmMain::ProgramEnd previousEnd_;
    platform::ConnectionProbe previousProbe_;
};

}  // namespace subscriptions
