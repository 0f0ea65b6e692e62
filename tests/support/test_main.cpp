// Entry point of every test program: a QApplication on the offscreen platform, an
// English user locale, and message-box and Save As services that never block.
#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/platform/MsgBox.h"
#include "core/platform/SaveAs.h"
#include "tests/support/TestSupport.h"

namespace {
// Boxes nobody expected, counted anew for every test.
class UnexpectedBoxes : public ::testing::EmptyTestEventListener {
public:
    platform::MsgBoxResult Answer(const platform::MsgBoxRequest& r) {
        ADD_FAILURE() << "Unexpected message box: " << testing_support::BoxText(r);
        return boxes_.Answer(r);
    }

private:
    void OnTestStart(const ::testing::TestInfo&) override { boxes_.Clear(); }
    testing_support::UnscriptedBoxes boxes_;
};
}  // namespace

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
    // A box that a test did not expect must not wait for a click, nor (a "Retry") come
    // back for ever.
    auto* unexpected = new UnexpectedBoxes;  // owned by the listener list
    ::testing::UnitTest::GetInstance()->listeners().Append(unexpected);
    platform::SetMsgBoxHandler([unexpected](const platform::MsgBoxRequest& r) { return unexpected->Answer(r); });
    // Nor a Save As dialog: it is cancelled.
    platform::SetSaveAsHandler([](const platform::SaveAsRequest& r) {
        ADD_FAILURE() << "Unexpected Save As dialog: [" << r.title.toStdString() << "]";
        return QString();
    });
    return RUN_ALL_TESTS();
}
