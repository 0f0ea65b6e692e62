// Sorvek: the feed and podcast reader.
#include <QApplication>

#include "core/modLanguages.h"
#include "core/platform/Connection.h"
#include "shell/frmMain.h"
#include "shell/frmNotification.h"
#include "shell/frmSplash.h"
#include "shell/modForms.h"
#include "shell/modShutdown.h"

int main(int argc, char* argv[]) {
    // A termination signal from the first moment on waits for the event loop to end the
    // program in order (Install below); the system's default would end it on the spot.
    modShutdown::CatchSignals();
    modShutdown::RaiseAtTestPoint("start");
    // The start switches are the whole command line as typed, before Qt takes its own
    // options out of it.
    frmMain::SetCommandLine(frmMain::JoinArguments(argc, argv));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    // The program lives on behind its tray icon with no window open; it ends when the
    // main window has closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // A signal or the end of the session closes the program in order, without a question.
    modShutdown::Install();

    // A test of the running program asks servers on 127.0.0.1 only, also on a machine whose
    // one network is loopback (which counts as offline); nothing else sets these variables.
    if (qEnvironmentVariable("TOLVANE_TEST_MODE") == QLatin1String("1") &&
        qEnvironmentVariable("TOLVANE_TEST_ONLINE") == QLatin1String("1")) {
        platform::SetConnectionProbe([] { return true; });
    }

    modForms::RegisterWindows();
    InstallNotificationPopupFactory();
    frmNotification::SetTranslator(
        [](platform::Form& form) { modLanguages::Lang().ChangeLanguage(form, modLanguages::CurrentLanguage()); });

    {
        // The splash's first show runs events: a signal heard there waits for the load.
        const frmMain::StartStep step;
        frmSplash::Default().Load();
    }
    const int result = QApplication::exec();
    modShutdown::RemoveSignalHandlers();
    return result;
}
