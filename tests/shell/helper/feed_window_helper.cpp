// The program with one feed window, in a process of its own, for the tests that end it by
// a signal (tests/shell/test_ProgramEnd.cpp). It starts as the program starts (the splash,
// then the main window) and handles the termination signals as the program does; once
// the main window is up it opens the feed, clicks its first unread rows and writes
// "clicked <row key>" for each, then "pending <marks not yet saved>", to its output.
//
//   feed_window_helper <program folder> <feed id> <rows> [raise] [skip=<n>] [go=<file>] [answer]
//
// With "raise" it sends itself SIGTERM right after the clicks, before the event loop runs
// again: the marks are still pending when the signal comes. With "skip", the first n unread
// rows are left alone (two copies of the program click different rows of one feed). With
// "go", it writes "ready" once the rows are listed and clicks once that file exists (two
// copies click at the same time). With "answer", a message box is not shown but written as
// "box <title>: <text>" and answered with its default button.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <utility>

#include "core/modLanguages.h"
#include "core/platform/AppPath.h"
#include "core/platform/MsgBox.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedViewEngine.h"
#include "shell/ItemListView.h"
#include "shell/frmMain.h"
#include "shell/frmNotification.h"
#include "shell/frmSplash.h"
#include "shell/frmViewFeed.h"
#include "shell/mFeedWindows.h"
#include "shell/modForms.h"
#include "shell/modShutdown.h"

namespace {

void Say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The window, once its rows are listed.
frmViewFeed* LoadedWindow() {
    const QList<frmViewFeed*> windows = frmViewFeed::OpenWindows();
    if (windows.isEmpty()) return nullptr;
    frmViewFeed* feed = windows.first();
    if (feed->Engine().tmrDelay().isActive() || feed->Engine().IsLoading() || feed->lstItems()->RowCount() == 0)
        return nullptr;
    return feed;
}

// Clicks the first unread rows of the loaded window but the first skip of them.
void ClickRows(frmViewFeed* feed, const QString& feedId, int rows, int skip, bool raise) {
    ItemListView* list = feed->lstItems();
    int clicked = 0;
    for (int row = 0; row < list->RowCount() && clicked < rows; ++row) {
        if (!list->Row(row).Bold) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        list->SelectRow(row);
        feed->lstItems_ItemClick();
        Say(QStringLiteral("clicked ") + list->Row(row).Tag);
        ++clicked;
    }
    Say(QStringLiteral("pending %1").arg(FeedDataWriter::Instance().Pending(FeedDataStore::PathFor(feedId)).size()));
    if (raise) std::raise(SIGTERM);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fputs(
            "usage: feed_window_helper <program folder> <feed id> <rows> [raise] [skip=<n>] [go=<file>] [answer]\n",
            stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    const QString feedId = QString::fromLocal8Bit(argv[2]);
    const int rows = QString::fromLocal8Bit(argv[3]).toInt();
    bool raise = false;
    int skip = 0;
    QString go;
    for (int i = 4; i < argc; ++i) {
        const QByteArray option(argv[i]);
        if (option == "raise") raise = true;
        if (option.startsWith("skip=")) skip = option.mid(5).toInt();
        if (option.startsWith("go=")) go = QString::fromLocal8Bit(option.mid(3));
        if (option == "answer") {
            platform::SetMsgBoxHandler([](const platform::MsgBoxRequest& box) {
                Say(QStringLiteral("box ") + box.title + QStringLiteral(": ") + box.prompt);
                return platform::DefaultButtonOf(box.style);
            });
        }
    }
    modShutdown::Install();
    modForms::RegisterWindows();
    InstallNotificationPopupFactory();
    frmNotification::SetTranslator(
        [](platform::Form& form) { modLanguages::Lang().ChangeLanguage(form, modLanguages::CurrentLanguage()); });
    frmSplash::Default().Load();

    // Once the main window is up, the feed opens; once its rows are listed (and the go file
    // is there), they are clicked.
    QTimer steps;
    bool opened = false;
    bool ready = false;
    QObject::connect(&steps, &QTimer::timeout, &app, [&] {
        if (!opened) {
            if (!frmMain::Default().IsLoaded()) return;
            mFeedWindows::OpenFeed(QStringLiteral("Feed"), feedId, QStringLiteral("http://127.0.0.1:9/feed.xml"),
                                   kFeedRss, false);
            opened = true;
            return;
        }
        frmViewFeed* feed = LoadedWindow();
        if (feed == nullptr) return;
        if (!go.isEmpty()) {
            if (!std::exchange(ready, true)) Say(QStringLiteral("ready"));
            if (!QFile::exists(go)) return;
        }
        steps.stop();
        ClickRows(feed, feedId, rows, skip, raise);
    });
    steps.start(20);
    const int result = QApplication::exec();
    modShutdown::RemoveSignalHandlers();
    return result;
}
