#pragma once
// The feed window's tests: a loaded main window in a temporary program folder (with the
// delivered template), Feed Data files written as the program writes them, and helpers
// that click and wait.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include "core/mRegistry.h"
#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/Connection.h"
#include "core/platform/ShellOpen.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/clsMD5.h"
#include "shell/ItemListView.h"
#include "shell/PreviewBrowser.h"
#include "shell/frmMain.h"
#include "shell/frmViewFeed.h"
#include "shell/mFeedWindows.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

namespace feed_window_tests {

inline const QString kFeedId = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
inline const QString kOtherId = QStringLiteral("1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

// One item as the Feed Data file holds it.
struct Stored {
    QString title;
    QString link;
    QString date;  // Year-Month-DayTTime
    bool read = false;
    QString desc;
    QString media;
};

// Element text as the XML writer stores it (a carriage return survives only as a reference).
inline QString Escaped(const QString& text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
}

// The file text the program writes for these items, oldest stored first.
inline QByteArray FeedDataXml(const QList<Stored>& items, const QString& latest = QString()) {
    QString xml = QStringLiteral("<data><items>");
    for (const Stored& s : items) {
        xml += QStringLiteral("<item id=\"%1\" status=\"%2\"><title>%3</title><link>%4</link><date>%5</date>"
                              "<desc>%6</desc><media>%7</media></item>")
                   .arg(clsMD5().GetMD5(s.link), s.read ? QStringLiteral("1") : QStringLiteral("0"), Escaped(s.title),
                        Escaped(s.link), Escaped(s.date), Escaped(s.desc), Escaped(s.media));
    }
    xml += QStringLiteral("</items>");
    if (!latest.isEmpty()) xml += QStringLiteral("<latest>") + latest + QStringLiteral("</latest>");
    xml += QStringLiteral("</data>");
    return xml.toUtf8();
}

// The file's identity on disk: a save replaces the file, so it changes with every save.
inline quint64 FileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return static_cast<quint64>(st.st_ino);
}

class FeedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<testing_support::TempProgramFolder>();
        shell_tests::ResetProgramState();
        QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/view.tpl"), File("view.tpl"));
        // Closing the main window ends the program without the close reminder.
        Write("AppCfg.cfg", "[app]\r\nconfirm=0\r\nclose=1\r\n");
        previousEnd_ = frmMain::SetProgramEnd([] {});
        previousOpener_ = platform::SetShellOpener([this](const QString& target) {
            opened_ << target;
            return true;
        });
        previousProbe_ = platform::SetConnectionProbe([this] { return online_; });
        // A request's time-out is only a hang guard: every answer the tests serve must beat it.
        FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 10, testing_support::kHangGuardMs});
        // The program without the control library: the main window says so once.
        testing_support::MsgBoxRecorder startBoxes;
        frmMain& main = frmMain::Default();
        main.Load();
        main.Window()->show();
        Settle();
    }

    void TearDown() override {
        // A condition of When() refers to the test's own variables, gone with it.
        whens_.reset();
        platform::Form::UnloadAll();
        Settle();
        FeedFetch::SetTimeouts({});
        platform::SetConnectionProbe(std::move(previousProbe_));
        platform::SetShellOpener(std::move(previousOpener_));
        frmMain::SetProgramEnd(std::move(previousEnd_));
        folder_.reset();
    }

    QString File(const QString& name) const { return folder_->File("program/" + name); }
    void Write(const QString& name, const QByteArray& bytes) const { folder_->Write("program/" + name, bytes); }
    QByteArray Read(const QString& name) const { return folder_->Read("program/" + name); }
    QString DataFile(const QString& id = kFeedId) const { return File("Data/" + id + ".fdb"); }
    void WriteFeedData(const QList<Stored>& items, const QString& latest = QString(), const QString& id = kFeedId) {
        Write("Data/" + id + ".fdb", FeedDataXml(items, latest));
    }
    FeedDataContents StoredItems(const QString& id = kFeedId) const { return FeedDataStore(id).Read(); }

    static void Settle() { shell_tests::Settle(3); }

    // Opens a feed as the tree does and waits until its first load has ended.
    frmViewFeed* Open(const QString& url, bool check = false, const QString& caption = QStringLiteral("Feed"),
                      const QString& id = kFeedId, int type = kFeedRss) {
        mFeedWindows::OpenFeed(caption, id, url, type, check);
        frmViewFeed* feed = Window(url);
        if (feed == nullptr) return nullptr;
        WaitForLoad(feed);
        return feed;
    }

    static void WaitForLoad(frmViewFeed* feed) {
        const QPointer<QObject> guard(feed);
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] { return !guard || (!feed->Engine().tmrDelay().isActive() && !feed->Engine().IsLoading()); }));
    }

    static frmViewFeed* Window(const QString& url) {
        for (frmViewFeed* f : frmViewFeed::OpenWindows()) {
            if (f->FeedURL().compare(url, Qt::CaseInsensitive) == 0) return f;
        }
        return nullptr;
    }

    static QTabBar* Tabs() { return frmMain::Default().oTabs(); }

    // A left click on a row of the list, as the user gives it.
    static void ClickRow(frmViewFeed* feed, int row, Qt::MouseButton button = Qt::LeftButton) {
        ItemListView* list = feed->lstItems();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid()) << "row " << row << " is not shown";
        QTest::mouseClick(list->viewport(), button, {}, rect.center());
        QCoreApplication::processEvents();
        // A page is read away from the window's thread and shown when it is ready, at the
        // latest at its deadline: the bound only guards a hang.
        ASSERT_TRUE(testing_support::WaitUntil([feed] { return !feed->ucPreview()->PagePending(); }, 20000));
    }

    static QStringList Titles(frmViewFeed* feed) {
        QStringList titles;
        for (int i = 0; i < feed->lstItems()->RowCount(); ++i) titles << feed->lstItems()->Row(i).Title;
        return titles;
    }

    static int RowOf(frmViewFeed* feed, const QString& title) {
        for (int i = 0; i < feed->lstItems()->RowCount(); ++i) {
            if (feed->lstItems()->Row(i).Title == title) return i;
        }
        return -1;
    }

    // Runs action once, from the event loop, as soon as condition holds: also inside the
    // waits of a feed window, where a test's own loop does not run. Returns a flag set
    // once the action ran.
    std::shared_ptr<bool> When(std::function<bool()> condition, std::function<void()> action) {
        auto done = std::make_shared<bool>(false);
        auto* timer = new QTimer(whens_.get());
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, done, condition, action] {
            if (!condition()) return;
            timer->stop();
            timer->deleteLater();
            action();
            *done = true;
        });
        timer->start();
        return done;
    }

    std::unique_ptr<testing_support::TempProgramFolder> folder_;
    QObject scope_;
    std::unique_ptr<QObject> whens_ = std::make_unique<QObject>();
    QStringList opened_;
    bool online_ = true;

private:
    frmMain::ProgramEnd previousEnd_;
    platform::ShellOpener previousOpener_;
    platform::ConnectionProbe previousProbe_;
};

}  // namespace feed_window_tests
