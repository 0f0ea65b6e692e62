// Entry point of every test program: a QApplication on the offscreen platform, an
// English user locale, and message-box and Save As services that never block.
#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/platform/MsgBox.h"
#include "core/platform/SaveAs.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("TOLVANE_TEST_MODE", "1");
    // Per-user settings and autostart entries of a test run never touch the account's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("TOLVANE_MACHINE_STORE", (home.path() + QStringLiteral("/machine")).toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A box that a test did not expect must not wait for a click.
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest& r) {
        ADD_FAILURE() << "Unexpected message box: [" << r.title.toStdString() << "] " << r.prompt.toStdString();
        return platform::DefaultButtonOf(r.style);
    });
    // Nor a Save As dialog: it is cancelled.
    platform::SetSaveAsHandler([](const platform::SaveAsRequest& r) {
        ADD_FAILURE() << "Unexpected Save As dialog: [" << r.title.toStdString() << "]";
        return QString();
    });
    return RUN_ALL_TESTS();
}
