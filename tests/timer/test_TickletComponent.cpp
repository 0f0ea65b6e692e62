// The control library as the program uses it: registered in the machine-wide store (by
// its own entry point or by tickletreg) or named by the program folder's manifest,
// loaded with dlopen from build/bin, and driven through the host with real timers.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "core/platform/AppPath.h"
#include "core/platform/ComponentHost.h"
#include "core/platform/Errors.h"
#include "core/platform/MachineStore.h"
#include "tests/support/TestSupport.h"
#include "timer/TickletApi.h"

using platform::ComponentClass;
using platform::HostedControl;
using platform::PropertyBag;
using platform::VbError;
using testing_support::RunIntervals;
using testing_support::TempProgramFolder;
using testing_support::WaitUntil;
namespace ComponentHost = platform::ComponentHost;
namespace MachineStore = platform::MachineStore;

namespace {

// kLibrary and kTool are built from this one. Such constants are set up in the order they are
// written, so it has to stay first.
const QString kBin = QStringLiteral(TOLVANE_BIN_DIR);
const QString kLibrary = kBin + QStringLiteral("/libTicklet.so");
const QString kTool = kBin + QStringLiteral("/tickletreg");
const QString kProgId = QStringLiteral(TICKLET_PROGID_HIGHRESTIMER);
const QString kClsid = QStringLiteral(TICKLET_CLSID_HIGHRESTIMER);

// The library keeps its own copy of the store's code and finds the store through the
// environment, as the registration tool does; point it at the store this test's host reads.
class LibraryStore {
public:
    // The old value is saved before the body overwrites it. The object must live for as long as
    // the library is to see the other store.
    LibraryStore() : old_(qgetenv("TOLVANE_MACHINE_STORE")) {
        qputenv("TOLVANE_MACHINE_STORE", MachineStore::RootFolder().toLocal8Bit());
    }
    explicit LibraryStore(const QString& root) : old_(qgetenv("TOLVANE_MACHINE_STORE")) {
        qputenv("TOLVANE_MACHINE_STORE", root.toLocal8Bit());
    }
    ~LibraryStore() { qputenv("TOLVANE_MACHINE_STORE", old_); }

private:
    QByteArray old_;
};

void* Library() {
    // Opening the library again gives the same handle, and nothing here closes it, so it stays
    // loaded for the rest of the process. RTLD_NOW resolves its functions at once: a missing one
    // fails here and not in the middle of a test.
    void* handle = dlopen(QFile::encodeName(kLibrary).constData(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    return handle;
}

// F must be the exact pointer type of the exported function, since the cast checks nothing.
template <typename F>
F Entry(const char* name) {
    return reinterpret_cast<F>(dlsym(Library(), name));
}

// The call writes to the store that the environment names at that moment, so a test needs a
// LibraryStore around it.
ComponentResult Register() { return Entry<ComponentDllRegisterServerFn>("DllRegisterServer")(); }
ComponentResult CanUnloadNow() { return Entry<ComponentDllCanUnloadNowFn>("DllCanUnloadNow")(); }

// With no name given it reads the key's default value. A failed query gives a text that matches
// none of the expected values, so the comparison in the test shows it.
QString DefaultValue(const QString& key, const QString& name = QString()) {
    MachineStore::Value v;
    if (MachineStore::QueryValue(key, name, v) != MachineStore::kSuccess) return QStringLiteral("<missing>");
    return v.text;
}

// Records the events of a hosted control as "Timer", "StartTimer(n)" and "StopTimer".
class Events {
public:
    explicit Events(HostedControl* control) {
        QObject::connect(control, &HostedControl::EventRaised, control,
                         [this](const QString& name, const QVariantList& args) {
                             // Ticks are only counted, because how many come depends on timing,
                             // while the other events form a list that can be compared exactly.
                             if (name == QLatin1String("Timer")) {
                                 ++ticks;
                                 return;
                             }
                             QString entry = name;
                             if (!args.isEmpty()) entry += QStringLiteral("(%1)").arg(args.first().toString());
                             others << entry;
                         });
    }
    int ticks = 0;
    QStringList others;  // every event but Timer
};

// Runs the tool in a process of its own with the store passed in a copy of the environment, so
// this program's own variables stay as they are. Returns the exit code, or -1 when the tool did
// not finish.
int RunTool(const QStringList& arguments, const QString& storeRoot, QString* output = nullptr) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANE_MACHINE_STORE"), storeRoot);
    tool.setProcessEnvironment(env);
    tool.start(kTool, arguments);
    // A tool that could not be started also ends up here. It is killed and waited for, so that the
    // process object is not destroyed while its program still runs.
    if (!tool.waitForFinished(testing_support::kHangGuardMs)) {
        tool.kill();
        tool.waitForFinished(2000);
        ADD_FAILURE() << "tickletreg did not finish";
        return -1;
    }
    if (output != nullptr) *output = QString::fromLocal8Bit(tool.readAllStandardOutput() + tool.readAllStandardError());
    return tool.exitCode();
}

// A control from the freshly built program folder's manifest (no registration needed).
std::unique_ptr<HostedControl> FromBuiltProgram(const ComponentHost::CreateOptions& options = {}) {
    // The folder has to be set before the control is created, since the host looks for the
    // manifest there when the store gives no usable library.
    platform::SetProgramFolder(kBin);
    return ComponentHost::CreateControl(kProgId, options);
}

}  // namespace

TEST(TickletComponent, CreatedThroughTheRegistryFromAFreshlyRegisteredLibraryItTicks) {
    TempProgramFolder folder;  // an empty program folder: no manifest to fall back on
    {
        // Only the library needs this setting, so it is undone before the host creates the
        // control.
        LibraryStore store;
        ASSERT_EQ(Register(), COMPONENT_S_OK);
    }
    const QString classes = ComponentHost::ClassesKey();
    // The host's way to the library: the program id leads to the class id, and that to
    // InprocServer32 with the file. A break in this chain would leave the class unfound.
    EXPECT_EQ(DefaultValue(classes + "\\Ticklet.HighResTimer\\CLSID"), kClsid);
    EXPECT_EQ(DefaultValue(classes + "\\CLSID\\" + kClsid + "\\InprocServer32"), kLibrary);
    EXPECT_EQ(DefaultValue(classes + "\\CLSID\\" + kClsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(DefaultValue(classes + "\\CLSID\\" + kClsid + "\\ProgID"), kProgId);

    std::unique_ptr<HostedControl> timer = ComponentHost::CreateControl(kProgId);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->Class().source, ComponentClass::Source::Registry);
    EXPECT_EQ(timer->Class().libraryPath, kLibrary);
    Events events(timer.get());
    timer->SetProperty("Interval", 25);
    timer->SetProperty("Enabled", true);
    EXPECT_EQ(events.others, QStringList{"StartTimer(25)"});
    ASSERT_TRUE(WaitUntil([&] { return events.ticks >= 3; }));
    timer->SetProperty("Enabled", false);
    EXPECT_EQ(events.others, (QStringList{"StartTimer(25)", "StopTimer"}));
    const int ticks = events.ticks;
    RunIntervals(25, 3);
    EXPECT_EQ(events.ticks, ticks);
}

TEST(TickletComponent, TheRegistrationToolRegistersAndRemovesTheClass) {
    TempProgramFolder folder;
    const QString root = MachineStore::RootFolder();
    QString output;
    ASSERT_EQ(RunTool({kLibrary}, root, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("DllRegisterServer")) << output.toStdString();
    QStringList problems;
    const QList<ComponentClass> found = ComponentHost::FindClass(kProgId, &problems);
    ASSERT_EQ(found.size(), 1) << problems.join("; ").toStdString();
    EXPECT_EQ(found[0].source, ComponentClass::Source::Registry);
    EXPECT_EQ(found[0].libraryPath, kLibrary);
    // Registering again is harmless.
    EXPECT_EQ(RunTool({"-s", kLibrary}, root, &output), 0);
    // The first run, without -s, printed the name of the entry point; with -s a success prints
    // nothing.
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();

    ASSERT_EQ(RunTool({"-u", "-s", kLibrary}, root), 0);
    EXPECT_TRUE(ComponentHost::FindClass(kProgId).isEmpty());
    EXPECT_EQ(RunTool({"-u", "-s", kLibrary}, root), 0);  // nothing left to remove
    try {
        ComponentHost::CreateControl(kProgId);
        // Reached only if no error was raised; without this line the test would pass when creation
        // wrongly succeeds.
        ADD_FAILURE() << "created an unregistered class";
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), 429);
        EXPECT_TRUE(e.Description().contains("neither registered")) << e.Description().toStdString();
    }
}

TEST(TickletComponent, RegistrationReportsAStoreThatCannotBeWritten) {
    TempProgramFolder folder;
    folder.Write("not-a-folder", "x");
    // A plain file stands where a folder would be needed, so nothing can be created below it,
    // whatever rights the user running the test has.
    const QString root = folder.File("not-a-folder") + "/store";
    {
        LibraryStore store(root);
        EXPECT_EQ(Register(), COMPONENT_SELFREG_E_CLASS);
    }
    // Exit codes tell the failures apart: 5 when the library's own registration reports an error,
    // 3 when the given file cannot be loaded or does not exist, and 1 for an unknown option.
    EXPECT_EQ(RunTool({"-s", kLibrary}, root), 5);
    // A file that is no library, and a library without the entry point.
    EXPECT_EQ(RunTool({"-s", folder.File("not-a-folder")}, root), 3);
    EXPECT_EQ(RunTool({"-s", "/nonexistent/libTicklet.so"}, root), 3);
    EXPECT_EQ(RunTool({"-x"}, root), 1);
}

TEST(TickletComponent, TheDeliveredManifestLetsAFreshBuildCreateItWithoutTheStore) {
    TempProgramFolder folder;  // an empty machine-wide store
    MachineStore::SetWriteDenied(true);
    std::unique_ptr<HostedControl> timer = FromBuiltProgram();
    EXPECT_EQ(timer->Class().source, ComponentClass::Source::Manifest);
    EXPECT_EQ(timer->Class().libraryPath, kLibrary);
    EXPECT_TRUE(timer->Class().origin.endsWith("/Ticklet.manifest"));
    EXPECT_EQ(timer->Class().clsid, kClsid);
    Events events(timer.get());
    timer->SetProperty("Interval", 20);
    timer->SetProperty("Enabled", true);
    ASSERT_TRUE(WaitUntil([&] { return events.ticks >= 2; }));
    timer.reset();  // ends it silently
    // The log is a separate object and outlives the control. A StopTimer raised during the end
    // would stand here as a second entry.
    EXPECT_EQ(events.others, QStringList{"StartTimer(20)"});
}

TEST(TickletComponent, AStaleRegistrationFallsBackToTheManifest) {
    TempProgramFolder folder;
    // Builds by hand the chain that registration would write, from program id to class id to
    // library file, but with a file that cannot be loaded at its end.
    const QString server = ComponentHost::ClassesKey() + "\\CLSID\\" + kClsid + "\\InprocServer32";
    ASSERT_EQ(MachineStore::CreateKey(ComponentHost::ClassesKey() + "\\Ticklet.HighResTimer\\CLSID"), 0);
    ASSERT_EQ(MachineStore::SetString(ComponentHost::ClassesKey() + "\\Ticklet.HighResTimer\\CLSID", "", kClsid), 0);
    ASSERT_EQ(MachineStore::CreateKey(server), 0);
    // A library file that exists but does not load, as after a broken update.
    folder.Write("old/libTicklet.so", "not a library");
    ASSERT_EQ(MachineStore::SetString(server, "", folder.File("old/libTicklet.so")), 0);
    // Both sources now name the class. The host has to get past the registered file that does not
    // load and go on to the manifest, not give up at the first failure.
    std::unique_ptr<HostedControl> timer = FromBuiltProgram();
    EXPECT_EQ(timer->Class().source, ComponentClass::Source::Manifest);
    Events events(timer.get());
    timer->SetProperty("Interval", 20);
    timer->SetProperty("Enabled", true);
    EXPECT_TRUE(WaitUntil([&] { return events.ticks >= 1; }));
}

TEST(TickletComponent, PropertiesAreLateBound) {
    TempProgramFolder folder;
    std::unique_ptr<HostedControl> timer = FromBuiltProgram();
    EXPECT_EQ(timer->Property("Enabled"), QVariant(false));
    EXPECT_EQ(timer->Property("Interval"), QVariant(0));

    timer->SetProperty("interval", QStringLiteral("600000"));  // names in any case, values converted
    timer->SetProperty("ENABLED", QStringLiteral("True"));
    EXPECT_EQ(timer->Property("Interval"), QVariant(600000));
    EXPECT_EQ(timer->Property("enabled"), QVariant(true));
    timer->SetProperty("Enabled", 0);
    EXPECT_EQ(timer->Property("Enabled"), QVariant(false));
    // Lies exactly between 1000 and 1001: rounding halves up would give 1001, rounding to the even
    // neighbour gives 1000.
    timer->SetProperty("Interval", 1000.5);  // rounded to even
    EXPECT_EQ(timer->Property("Interval"), QVariant(1000));

    struct Case {
        const char* name;
        QVariant value;
        long error;
    };
    // Unknown names give 438, text that does not convert 13, and numbers out of range 6. 1 shifted
    // by 40 is 1099511627776, and 3e12 is larger still; both exceed the 32-bit limit of
    // 2147483647.
    const Case failures[] = {
        {"Foo", QVariant(1), 438},
        {"Interval", QVariant(QStringLiteral("soon")), 13},
        {"Interval", QVariant(qlonglong(1) << 40), 6},
        {"Interval", QVariant(3e12), 6},
        {"Enabled", QVariant(QStringLiteral("maybe")), 13},
    };
    for (const Case& c : failures) {
        try {
            timer->SetProperty(c.name, c.value);
            ADD_FAILURE() << c.name << " accepted " << c.value.toString().toStdString();
        } catch (const VbError& e) {
            EXPECT_EQ(e.Number(), c.error) << c.name << " " << c.value.toString().toStdString();
        }
    }
    EXPECT_EQ(timer->Property("Interval"), QVariant(1000));  // failed sets change nothing
    try {
        timer->Property("Foo");
        ADD_FAILURE() << "read an unknown property";
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), 438);
    }
}

TEST(TickletComponent, ANegativeIntervalComesBackAsZeroInTheCallersVariable) {
    TempProgramFolder folder;
    std::unique_ptr<HostedControl> timer = FromBuiltProgram();
    QVariant value(-5);
    timer->SetProperty("Interval", value);
    EXPECT_EQ(value, QVariant(0));
    QVariant wide(qlonglong(-5));
    timer->SetProperty("Interval", wide);
    // The write-back changes the number but keeps the variable's type, so a caller with a 64-bit
    // variable still has one afterwards.
    EXPECT_EQ(wide.typeId(), QMetaType::LongLong);
    EXPECT_EQ(wide.toLongLong(), 0);
    QVariant text(QStringLiteral("-5"));  // only a number variable is changed
    timer->SetProperty("Interval", text);
    EXPECT_EQ(text, QVariant(QStringLiteral("-5")));
    EXPECT_EQ(timer->Property("Interval"), QVariant(0));
}

// Setting Enabled to false raises StopTimer only when a timer runs, so the first and the last call
// stay silent. The change to 900000 restarts without a StopTimer, and the interval 0 raises the
// second one. Nine calls thus give five events.
TEST(TickletComponent, TheHostsUseGivesTheEventsInOrder) {
    TempProgramFolder folder;
    std::unique_ptr<HostedControl> timer = FromBuiltProgram();
    Events events(timer.get());
    // Arming at start-up.
    timer->SetProperty("Enabled", false);
    timer->SetProperty("Interval", 300000);
    timer->SetProperty("Enabled", true);
    // A re-arm after new settings.
    timer->SetProperty("Enabled", false);
    timer->SetProperty("Interval", 600000);
    timer->SetProperty("Enabled", true);
    // A new interval while running, then 0.
    timer->SetProperty("Interval", 900000);
    timer->SetProperty("Interval", 0);
    // Closing the window.
    timer->SetProperty("Enabled", false);
    EXPECT_EQ(events.others, (QStringList{"StartTimer(300000)", "StopTimer", "StartTimer(600000)", "StartTimer(900000)",
                                          "StopTimer"}));
}

TEST(TickletComponent, StoredValuesStartTheTimerBeforeTheHostListens) {
    TempProgramFolder folder;
    PropertyBag stored;
    stored.SetValue("Interval", 30);
    stored.SetValue("Enabled", true);
    ComponentHost::CreateOptions options;
    // The options hold just a pointer, so the bag must still exist when the control is created.
    options.storedProperties = &stored;
    std::unique_ptr<HostedControl> timer = FromBuiltProgram(options);
    Events events(timer.get());
    EXPECT_EQ(timer->Property("Enabled"), QVariant(true));
    EXPECT_EQ(timer->Property("Interval"), QVariant(30));
    ASSERT_TRUE(WaitUntil([&] { return events.ticks >= 2; }));
    EXPECT_TRUE(events.others.isEmpty());  // its first StartTimer came before the connection

    const PropertyBag saved = timer->WriteProperties();
    EXPECT_EQ(saved.Names(), (QStringList{"Interval", "Enabled"}));
    EXPECT_EQ(saved.Value("Interval"), QVariant(30));
    EXPECT_EQ(saved.Value("Enabled"), QVariant(true));
}

TEST(TickletComponent, DamagedStoredValuesKeepTheirDefaults) {
    TempProgramFolder folder;
    PropertyBag stored;
    stored.SetValue("Enabled", QStringLiteral("perhaps"));
    stored.SetValue("Interval", QVariant(qlonglong(1) << 40));
    ComponentHost::CreateOptions options;
    options.storedProperties = &stored;
    std::unique_ptr<HostedControl> timer = FromBuiltProgram(options);
    EXPECT_EQ(timer->Property("Enabled"), QVariant(false));
    EXPECT_EQ(timer->Property("Interval"), QVariant(0));
    // Both properties fell back to their defaults, and defaults are not written, so the damaged
    // values are not carried into the next save.
    EXPECT_TRUE(timer->WriteProperties().IsEmpty());
}

TEST(TickletComponent, DesignModeStoresValuesOnly) {
    TempProgramFolder folder;
    ComponentHost::CreateOptions options;
    options.userMode = false;
    std::unique_ptr<HostedControl> timer = FromBuiltProgram(options);
    Events events(timer.get());
    timer->SetProperty("Interval", 20);
    timer->SetProperty("Enabled", true);
    RunIntervals(20, 3);
    EXPECT_EQ(events.ticks, 0);
    EXPECT_TRUE(events.others.isEmpty());
    EXPECT_EQ(timer->WriteProperties().Names(), (QStringList{"Interval", "Enabled"}));
    EXPECT_EQ(timer->Resize(QSize(4000, 100)), QSize(525, 525));

    // The change of mode alone starts nothing. Had it done so, the next line would have restarted
    // the timer and the list would hold StartTimer(20) twice.
    timer->SetUserMode(true);
    timer->SetProperty("Enabled", true);
    EXPECT_EQ(events.others, QStringList{"StartTimer(20)"});
}

TEST(TickletComponent, TheLibraryCountsItsLiveObjects) {
    TempProgramFolder folder;
    // The count covers the whole library, so a control left over from an earlier test in this
    // process would already fail here.
    EXPECT_EQ(CanUnloadNow(), COMPONENT_S_OK);
    std::unique_ptr<HostedControl> a = FromBuiltProgram();
    std::unique_ptr<HostedControl> b = FromBuiltProgram();
    EXPECT_EQ(CanUnloadNow(), COMPONENT_S_FALSE);
    a.reset();
    EXPECT_EQ(CanUnloadNow(), COMPONENT_S_FALSE);
    b.reset();
    EXPECT_EQ(CanUnloadNow(), COMPONENT_S_OK);

    const ComponentClassFactory* factory = nullptr;
    auto getClassObject = Entry<ComponentDllGetClassObjectFn>("DllGetClassObject");
    ASSERT_EQ(getClassObject(TICKLET_CLSID_HIGHRESTIMER, COMPONENT_ABI_VERSION, &factory), COMPONENT_S_OK);
    // A lock counts like a live object: with both controls gone, it alone makes the answer
    // COMPONENT_S_FALSE.
    factory->vtbl->LockServer(factory, 1);
    EXPECT_EQ(CanUnloadNow(), COMPONENT_S_FALSE);
    factory->vtbl->LockServer(factory, 0);
    EXPECT_EQ(CanUnloadNow(), COMPONENT_S_OK);
}

TEST(TickletComponent, TheClassObjectChecksClassAndVersion) {
    auto getClassObject = Entry<ComponentDllGetClassObjectFn>("DllGetClassObject");
    const ComponentClassFactory* factory = nullptr;
    // The id is spelled out here and not taken from the constant, so a change of the class id in
    // the library is noticed.
    EXPECT_EQ(getClassObject("{f17b782f-1cc3-4d0c-9db4-2c2038e281d8}", COMPONENT_ABI_VERSION, &factory),
              COMPONENT_S_OK);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->vtbl->abiVersion, COMPONENT_ABI_VERSION);

    EXPECT_EQ(getClassObject(TICKLET_CLSID_HIGHRESTIMER, COMPONENT_ABI_VERSION + 1, &factory), COMPONENT_E_NOINTERFACE);
    // The pointer was set by the call above, so null here shows that a refused request clears it
    // and leaves no old factory behind.
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(getClassObject("{00000000-0000-0000-0000-000000000000}", COMPONENT_ABI_VERSION, &factory),
              COMPONENT_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObject(nullptr, COMPONENT_ABI_VERSION, &factory), COMPONENT_E_POINTER);
    EXPECT_EQ(getClassObject(TICKLET_CLSID_HIGHRESTIMER, COMPONENT_ABI_VERSION, nullptr), COMPONENT_E_POINTER);

    ASSERT_EQ(getClassObject(TICKLET_CLSID_HIGHRESTIMER, COMPONENT_ABI_VERSION, &factory), COMPONENT_S_OK);
    // A site or event sink whose version number differs from the library's, here one higher, is
    // refused as an invalid argument.
    const ComponentSite oldSite{COMPONENT_ABI_VERSION + 1, nullptr, nullptr};
    ComponentObject* object = nullptr;
    EXPECT_EQ(factory->vtbl->CreateInstance(factory, &oldSite, &object), COMPONENT_E_INVALIDARG);
    EXPECT_EQ(object, nullptr);
    // Without a site the control is at run time.
    ASSERT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &object), COMPONENT_S_OK);
    ASSERT_EQ(object->vtbl->InitNew(object), COMPONENT_S_OK);
    EXPECT_EQ(object->vtbl->InitNew(object), COMPONENT_E_FAIL);  // only once
    const ComponentEventSink oldSink{COMPONENT_ABI_VERSION + 1, nullptr, nullptr};
    EXPECT_EQ(object->vtbl->Advise(object, &oldSink), COMPONENT_E_INVALIDARG);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(object->vtbl->GetExtent(object, &width, &height), COMPONENT_S_OK);
    EXPECT_EQ(width, 525);
    EXPECT_EQ(height, 525);
    // No references are left after this, so CreateInstance handed out exactly one and the refused
    // Advise kept none.
    EXPECT_EQ(object->vtbl->Release(object), 0u);
}

TEST(TickletComponent, TheHostMayEndTheControlInsideItsTimerEvent) {
    TempProgramFolder folder;
    std::unique_ptr<HostedControl> timer = FromBuiltProgram();
    int ticks = 0;
    bool stopped = false;
    // The handler destroys the sender of the signal that called it, so the reset is its last
    // statement. Host and library must both be able to return from the event after that.
    QObject::connect(timer.get(), &HostedControl::EventRaised, [&](const QString& name, const QVariantList&) {
        if (name == QLatin1String("StopTimer")) stopped = true;
        if (name != QLatin1String("Timer")) return;
        ++ticks;
        timer.reset();  // the window closes inside the tick
    });
    timer->SetProperty("Interval", 10);
    timer->SetProperty("Enabled", true);
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 1; }));
    RunIntervals(10, 3);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(stopped);
    // The count is back at 0, so ending the control inside its own event left no object behind in
    // the library.
    EXPECT_EQ(CanUnloadNow(), COMPONENT_S_OK);
}

TEST(TickletComponent, TwoControlsTickIndependently) {
    TempProgramFolder folder;
    std::unique_ptr<HostedControl> fast = FromBuiltProgram();
    std::unique_ptr<HostedControl> slow = FromBuiltProgram();
    Events fastEvents(fast.get());
    Events slowEvents(slow.get());
    fast->SetProperty("Interval", 10);
    slow->SetProperty("Interval", 600000);
    fast->SetProperty("Enabled", true);
    slow->SetProperty("Enabled", true);
    ASSERT_TRUE(WaitUntil([&] { return fastEvents.ticks >= 3; }));
    EXPECT_EQ(slowEvents.ticks, 0);
    // Ending one control must leave the other usable; slow is then given a short interval to show
    // that it still ticks.
    fast.reset();
    slow->SetProperty("Interval", 15);
    ASSERT_TRUE(WaitUntil([&] { return slowEvents.ticks >= 2; }));
    EXPECT_EQ(slowEvents.others, (QStringList{"StartTimer(600000)", "StartTimer(15)"}));
}
