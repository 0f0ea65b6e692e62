#include "shell/modShutdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QtDebug>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "core/platform/Form.h"
#include "feeds/FeedDataWriter.h"
#include "shell/frmMain.h"

namespace modShutdown {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = static_cast<int>(sizeof(kSignals) / sizeof(kSignals[0]));

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_writeEnd = -1;
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
bool g_allSet = false;
QPointer<QSocketNotifier> g_notifier;
SignalHandler g_handler;

extern "C" void OnSignal(int signalNumber) {
    // Only what is safe in a signal handler: one byte into the pipe.
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        const ssize_t written = ::write(fd, &byte, 1);
        static_cast<void>(written);  // a full pipe already holds a wake-up
    }
    errno = saved;
}

void ReadSignals() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (g_handler) g_handler(bytes[i]);
        }
    }
}

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Sees the quit that the session manager sends when the session ends (it would close the
// main window as a close by the program, with the reminder), and the application's last
// moments when it quits by any other way.
class SessionWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            frmMain& main = frmMain::Default();
            if (main.IsLoaded() && !main.EndingProgram()) {
                qInfo() << "The session ends: the program closes";
                main.EndProgram(platform::UnloadMode::AppWindows);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QPointer<SessionWatcher> g_watcher;

}  // namespace

bool CatchSignals() {
    if (g_installed) return g_allSet;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "Termination signals cannot be watched: no pipe:" << strerror(errno);
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    g_writeEnd = g_pipe[1];
    g_allSet = true;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            qWarning() << "The handler of" << SignalName(kSignals[i]) << "cannot be set:" << strerror(errno);
            g_allSet = false;
        }
    }
    g_installed = true;
    return g_allSet;
}

bool InstallSignalHandlers(SignalHandler handler) {
    g_handler = std::move(handler);
    const bool caught = CatchSignals();
    if (g_installed && !g_notifier && QCoreApplication::instance() != nullptr) {
        // A signal caught before waits in the pipe: the notifier reports it at once.
        g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] { ReadSignals(); });
    }
    return caught;
}

void RemoveSignalHandlers() {
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_writeEnd = -1;
    delete g_notifier.data();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_handler = nullptr;
    g_installed = false;
}

void WatchSession() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr || g_watcher) return;
    g_watcher = new SessionWatcher(app);
    app->installEventFilter(g_watcher);
#ifndef QT_NO_SESSIONMANAGER
    // Nothing waits to be saved (every dialog saves on OK). The session must not start the
    // program again at the next login: the autostart entry does, when the user wants it.
    QObject::connect(app, &QGuiApplication::commitDataRequest, g_watcher,
                     [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
#endif
    QObject::connect(app, &QCoreApplication::aboutToQuit, g_watcher, [] {
        frmMain& main = frmMain::Default();
        if (main.IsLoaded() && !main.EndingProgram()) main.EndProgram(platform::UnloadMode::AppWindows);
        // The read marks of the last clicks are saved before the program ends.
        if (!FeedDataWriter::Instance().FlushAll())
            qWarning() << "Some read marks could not be saved in their Feed Data files";
    });
}

void StopWatchingSession() { delete g_watcher.data(); }

void RaiseAtTestPoint(const char* point) {
    if (qgetenv("TOLVANE_TEST_MODE") != "1" || qgetenv("TOLVANE_TEST_SIGTERM_AT") != point) return;
    std::fprintf(stderr, "SIGTERM raised at %s\n", point);
    std::fflush(stderr);
    std::raise(SIGTERM);
}

void Install() {
    InstallSignalHandlers([](int signalNumber) {
        frmMain& main = frmMain::Default();
        if (main.EndingProgram()) return;
        qInfo().noquote()
            << QStringLiteral("%1 received: the program closes").arg(QLatin1String(SignalName(signalNumber)));
        main.EndProgram(platform::UnloadMode::TaskManager);
    });
    WatchSession();
}

}  // namespace modShutdown
