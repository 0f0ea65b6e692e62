// The main window's start with many subscriptions: its load docks the option pane, whose
// load fills the category tree from the Feeds Database; the window is then shown and
// painted, on real widgets offscreen. Reported with the process's peak memory (VmHWM)
// and what the loaded window holds beyond the process before it (VmRSS after less
// before, what earlier runs freed given back first). A rebuild of the visible tree (what a move by drag and drop or a
// dialog does) is measured on the same databases.
//
// 100 feeds per category, the three feed types in turn, categories named in reverse so
// that the sorted root has work to do. Run it as it is: 5,000 before 50,000, so that the
// smaller start's peak is its own.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>

#include "core/mRegistry.h"
#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/AppPath.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/MachineStore.h"
#include "core/platform/MsgBox.h"
#include "core/platform/TreeView.h"
#include "feeds/mFeedsDB.h"
#include "shell/frmMain.h"
#include "shell/frmNotification.h"
#include "shell/frmOptionBar.h"
#include "shell/modForms.h"

namespace {

constexpr int kFeedsPerCategory = 100;

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
double StatusMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray wanted = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(wanted)) return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The application, the per-user and machine-wide settings in a folder of their own (never
// the account's), English, no first-run steps, boxes answered without waiting.
class Program {
public:
    // Kept to the end of the process: the windows' default instances outlive every
    // static, so the application must too.
    static Program& Instance() {
        static Program* const program = new Program;
        return *program;
    }

    // A program folder with a Feeds Database of `feeds` feeds and the control library of
    // the scheduler clock beside it.
    void UseDatabase(int feeds) {
        if (feeds_ == feeds) return;
        folder_ = std::make_unique<QTemporaryDir>();
        const QString program = folder_->path();
        platform::SetProgramFolder(program);
        QFile::link(QStringLiteral(TOLVANE_BIN_DIR "/libTicklet.so"), program + QStringLiteral("/libTicklet.so"));
        QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Ticklet.manifest"),
                    program + QStringLiteral("/Ticklet.manifest"));
        const int categories = (feeds + kFeedsPerCategory - 1) / kFeedsPerCategory;
        QByteArray xml = "<categories>";
        int written = 0;
        for (int c = 0; c < categories; ++c) {
            xml +=
                QStringLiteral("<category name=\"Category %1\">").arg(categories - c, 4, 10, QLatin1Char('0')).toUtf8();
            for (int f = 0; f < kFeedsPerCategory && written < feeds; ++f, ++written) {
                xml += QStringLiteral(
                           "<feed name=\"Feed %1 of category %2\" type=\"%3\" id=\"%4-4F89-41D3-9A0C-0305E82C3301\">"
                           "https://feeds.example.org/%2/feed-%1.xml</feed>")
                           .arg(f)
                           .arg(c)
                           .arg(written % 3)
                           .arg(written, 8, 16, QLatin1Char('0'))
                           .toUtf8();
            }
            xml += "</category>";
        }
        xml += "</categories>";
        platform::WriteFileAtomically(mFeedsDB::DatabasePath(), xml);
        feeds_ = feeds;
    }

private:
    Program() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home_.path() + QStringLiteral("/cache")).toUtf8());
        qputenv("TOLVANE_MACHINE_STORE", (home_.path() + QStringLiteral("/machine")).toUtf8());
        static int argc = 1;
        static char name[] = "bench_start_tree";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tolvane"));
        QApplication::setOrganizationName(QStringLiteral("Tolvane"));
        QApplication::setQuitOnLastWindowClosed(false);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        platform::MachineStore::SetRootFolder(home_.path() + QStringLiteral("/machine"));
        platform::SetMsgBoxHandler([](const platform::MsgBoxRequest& r) { return platform::DefaultButtonOf(r.style); });
        modForms::RegisterWindows();
        InstallNotificationPopupFactory();
        mRegistry::SaveUserSetting(mRegistry::kLanguage, QStringLiteral("English"));
        mRegistry::SaveUserSetting(mRegistry::kShowHelp, QStringLiteral("0"));
        modQuindle::InitBranding();
        modLanguages::CreateLang();
        frmMain::SetCommandLine(QString());
        frmMain::SetProgramEnd([] {});
    }

    QTemporaryDir home_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QTemporaryDir> folder_;
    int feeds_ = -1;
};

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int TreeNodes() {
    const QTreeWidget* tree = frmOptionBar::Default().tvCategories();
    if (tree == nullptr) return 0;
    int nodes = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* root = tree->topLevelItem(i);
        nodes += 1 + root->childCount();
        for (int c = 0; c < root->childCount(); ++c) nodes += root->child(c)->childCount();
    }
    return nodes;
}

// Load, show, paint: what the user waits for after the splash.
void BM_StartMainWindow(benchmark::State& state) {
    const int feeds = static_cast<int>(state.range(0));
    Program::Instance().UseDatabase(feeds);
    // A first start, not measured, pays what only the first window of a process pays.
    frmMain::Default().Load();
    platform::Form::UnloadAll();
    Settle();
    double added = 0;
    for (auto _ : state) {
        // What the last run freed goes back to the system, so that it is not counted again.
        malloc_trim(0);
        const double before = StatusMegabytes("VmRSS");
        frmMain& main = frmMain::Default();
        main.Load();
        main.MainWindow()->show();
        main.MainWindow()->grab();  // painted once, as the screen shows it
        Settle();
        added = StatusMegabytes("VmRSS") - before;

        state.PauseTiming();
        if (TreeNodes() != 1 + (feeds + kFeedsPerCategory - 1) / kFeedsPerCategory + feeds) {
            state.SkipWithError("the tree does not hold every feed");
        }
        platform::Form::UnloadAll();
        Settle();
        state.ResumeTiming();
    }
    state.counters["feeds"] = feeds;
    state.counters["window_adds_MB"] = added;
    state.counters["peak_RSS_MB"] = StatusMegabytes("VmHWM");
}
BENCHMARK(BM_StartMainWindow)->Arg(5000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The visible tree rebuilt whole from the database, as after a move or a dialog's change.
void BM_ReloadShownTree(benchmark::State& state) {
    const int feeds = static_cast<int>(state.range(0));
    Program::Instance().UseDatabase(feeds);
    frmMain& main = frmMain::Default();
    main.Load();
    main.MainWindow()->show();
    Settle();
    for (auto _ : state) {
        frmOptionBar::Default().LoadCategories();
        main.MainWindow()->grab();
        Settle();
    }
    state.counters["feeds"] = feeds;
    state.counters["peak_RSS_MB"] = StatusMegabytes("VmHWM");
    platform::Form::UnloadAll();
    Settle();
}
BENCHMARK(BM_ReloadShownTree)->Arg(5000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
