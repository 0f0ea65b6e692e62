// The program with one feed window, in a process of its own, for the tests that end it by
// a signal (tests/shell/test_ProgramEnd.cpp). It starts as the program starts (the splash,
// then the main window) and handles the termination signals as the program does; once
// the main window is up it opens the feed, clicks its first unread rows and writes
// "clicked <row key>" for each, then "pending <marks not yet saved>", to its output.
//
//   feed_window_helper <program folder> <feed id> <rows> [raise]
//
// With "raise" it sends itself SIGTERM right after the clicks, before the event loop runs
// again: the marks are still pending when the signal comes.
#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "core/modLanguages.h"
#include "core/platform/AppPath.h"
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

// Clicks the first unread rows of the loaded window; false while it still loads.
bool ClickRows(const QString& feedId, int rows, bool raise) {
    const QList<frmViewFeed*> windows = frmViewFeed::OpenWindows();
    if (windows.isEmpty()) return false;
    frmViewFeed* feed = windows.first();
    ItemListView* list = feed->lstItems();
    if (feed->Engine().tmrDelay().isActive() || feed->Engine().IsLoading() || list->RowCount() == 0) return false;
    int clicked = 0;
    for (int row = 0; row < list->RowCount() && clicked < rows; ++row) {
        if (!list->Row(row).Bold) continue;
        list->SelectRow(row);
        feed->lstItems_ItemClick();
        Say(QStringLiteral("clicked ") + list->Row(row).Tag);
        ++clicked;
    }
    Say(QStringLiteral("pending %1").arg(FeedDataWriter::Instance().Pending(FeedDataStore::PathFor(feedId)).size()));
    if (raise) std::raise(SIGTERM);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fputs("usage: feed_window_helper <program folder> <feed id> <rows> [raise]\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    const QString feedId = QString::fromLocal8Bit(argv[2]);
    const int rows = QString::fromLocal8Bit(argv[3]).toInt();
    const bool raise = argc > 4 && QByteArray(argv[4]) == "raise";
    modShutdown::Install();
    modForms::RegisterWindows();
    InstallNotificationPopupFactory();
    frmNotification::SetTranslator(
        [](platform::Form& form) { modLanguages::Lang().ChangeLanguage(form, modLanguages::CurrentLanguage()); });
    frmSplash::Default().Load();

    // Once the main window is up, the feed opens; once its rows are listed, they are clicked.
    QTimer steps;
    bool opened = false;
    QObject::connect(&steps, &QTimer::timeout, &app, [&] {
        if (!opened) {
            if (!frmMain::Default().IsLoaded()) return;
            mFeedWindows::OpenFeed(QStringLiteral("Feed"), feedId, QStringLiteral("http://127.0.0.1:9/feed.xml"),
                                   kFeedRss, false);
            opened = true;
            return;
        }
        if (ClickRows(feedId, rows, raise)) steps.stop();
    });
    steps.start(20);
    const int result = QApplication::exec();
    modShutdown::RemoveSignalHandlers();
    return result;
}
