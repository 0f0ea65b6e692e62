// Finding a control's library: the component registry first, then the program folder's
// manifests, with every entry that could point outside the program's control refused.
#include <QFile>
#include <gtest/gtest.h>

#include "core/platform/ComponentHost.h"
#include "core/platform/Errors.h"
#include "core/platform/MachineStore.h"
#include "tests/support/TestSupport.h"

using platform::ComponentClass;
using platform::PropertyBag;
using testing_support::TempProgramFolder;
namespace ComponentHost = platform::ComponentHost;
namespace MachineStore = platform::MachineStore;

namespace {

const QString kProgId = QStringLiteral("Ticklet.HighResTimer");
const QString kClsid = QStringLiteral("{F17B782F-1CC3-4D0C-9DB4-2C2038E281D8}");

QByteArray Manifest(const QString& fileName, const QString& progId = kProgId, const QString& clsid = kClsid) {
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<assembly manifestVersion=\"1.0\">\n"
                          "  <assemblyIdentity name=\"Ticklet\" version=\"1.0.0.0\"/>\n"
                          "  <file name=\"%1\">\n"
                          "    <comClass clsid=\"%3\" progid=\"%2\" threadingModel=\"Apartment\"/>\n"
                          "  </file>\n"
                          "</assembly>\n")
        .arg(fileName, progId, clsid)
        .toUtf8();
}

void RegisterPath(const QString& progId, const QString& clsid, const QString& path) {
    const QString classes = ComponentHost::ClassesKey();
    ASSERT_EQ(MachineStore::CreateKey(classes + "\\" + progId + "\\CLSID"), 0);
    ASSERT_EQ(MachineStore::SetString(classes + "\\" + progId + "\\CLSID", QString(), clsid), 0);
    ASSERT_EQ(MachineStore::CreateKey(classes + "\\CLSID\\" + clsid + "\\InprocServer32"), 0);
    ASSERT_EQ(MachineStore::SetString(classes + "\\CLSID\\" + clsid + "\\InprocServer32", QString(), path), 0);
}

QString Joined(const QStringList& problems) { return problems.join(" | "); }

}  // namespace

TEST(ComponentHost, TheRegistryComesFirstThenTheManifestsInNameOrder) {
    TempProgramFolder folder;  // the program folder is its subfolder "program"
    folder.Write("program/libTicklet.so", "stand-in");
    folder.Write("lib/libTicklet.so", "stand-in");
    folder.Write("program/b.manifest", Manifest("libTicklet.so"));
    folder.Write("program/a.manifest", Manifest("libTicklet.so", "ticklet.highrestimer"));  // ProgIDs ignore case
    folder.Write("program/c.manifest", Manifest("libTicklet.so", "Other.Control"));
    folder.Write("program/d.manifest.txt", Manifest("libTicklet.so"));  // not a manifest
    RegisterPath(kProgId, kClsid, folder.File("lib/libTicklet.so"));

    QStringList problems;
    const QList<ComponentClass> found = ComponentHost::FindClass(kProgId, &problems);
    EXPECT_TRUE(problems.isEmpty()) << Joined(problems).toStdString();
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].source, ComponentClass::Source::Registry);
    EXPECT_EQ(found[0].libraryPath, folder.File("lib/libTicklet.so"));
    EXPECT_EQ(found[1].source, ComponentClass::Source::Manifest);
    EXPECT_EQ(found[1].origin, folder.File("program/a.manifest"));
    EXPECT_EQ(found[1].libraryPath, folder.File("program/libTicklet.so"));
    EXPECT_EQ(found[2].origin, folder.File("program/b.manifest"));
    for (const ComponentClass& c : found) EXPECT_EQ(c.clsid, kClsid);
}

TEST(ComponentHost, AManifestNamesOnlyAFileOfTheProgramFolder) {
    TempProgramFolder folder;
    // The temporary folder holds the program folder "program" and, beside it, a library
    // that a manifest must not reach.
    folder.Write("libEvil.so", "outside");
    folder.Write("program/sub/libTicklet.so", "inside, but below");
    const QString outside = folder.File("libEvil.so");
    struct Case {
        QString fileName;
        QString problem;
    };
    const Case cases[] = {
        {"../libEvil.so", "not a file of the program folder"},
        {outside, "not a file of the program folder"},
        {"sub/libTicklet.so", "not a file of the program folder"},
        {"sub\\libTicklet.so", "not a file of the program folder"},
        {"..", "not a file of the program folder"},
        {"", "not a file of the program folder"},
        {"libMissing.so", "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        folder.Write("program/Ticklet.manifest", Manifest(c.fileName.toHtmlEscaped()));
        QStringList problems;
        EXPECT_TRUE(ComponentHost::FindClass(kProgId, &problems).isEmpty());
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].contains(c.problem)) << problems[0].toStdString();
    }
}

TEST(ComponentHost, DamagedManifestsAreSkippedAndTheRestStillCounts) {
    TempProgramFolder folder;
    folder.Write("program/libTicklet.so", "stand-in");
    folder.Write("program/1-broken.manifest", "<assembly><file name='libTicklet.so'>");
    folder.Write("program/2-other.manifest", "<configuration/>");
    folder.Write("program/3-clsid.manifest", Manifest("libTicklet.so", kProgId, "{not-a-guid}"));
    folder.Write("program/4-good.manifest", Manifest("libTicklet.so"));
    QStringList problems;
    const QList<ComponentClass> found = ComponentHost::FindClass(kProgId, &problems);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].origin.endsWith("/4-good.manifest"));
    ASSERT_EQ(problems.size(), 3) << Joined(problems).toStdString();
    EXPECT_TRUE(problems[0].contains("1-broken.manifest is not readable XML"));
    EXPECT_TRUE(problems[1].contains("2-other.manifest has no assembly element"));
    EXPECT_TRUE(problems[2].contains("malformed class identifier"));
}

TEST(ComponentHost, RegistryEntriesMustNameAnExistingAbsolutePath) {
    TempProgramFolder folder;
    folder.Write("lib/libTicklet.so", "stand-in");
    struct Case {
        QString clsid;
        QString path;
        QString problem;
    };
    const Case cases[] = {
        {kClsid, "libTicklet.so", "is not an absolute path"},
        {kClsid, "lib/libTicklet.so", "is not an absolute path"},
        {kClsid, folder.File("lib/missing.so"), "does not exist"},
        {kClsid, folder.File("lib"), "does not exist"},  // a folder is no library
        {"{not-a-guid}", folder.File("lib/libTicklet.so"), "malformed class identifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        MachineStore::DeleteKey(ComponentHost::ClassesKey());
        RegisterPath(kProgId, c.clsid, c.path);
        QStringList problems;
        EXPECT_TRUE(ComponentHost::FindClass(kProgId, &problems).isEmpty());
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].contains(c.problem)) << problems[0].toStdString();
    }
}

TEST(ComponentHost, OnlyDottedNamesAreClassIdentifiers) {
    TempProgramFolder folder;
    for (const QString& bad : {QString(), QStringLiteral("..\\CLSID"), QStringLiteral("a/b"), QStringLiteral(".hidden"),
                               QStringLiteral("Ticklet HighResTimer")}) {
        QStringList problems;
        EXPECT_TRUE(ComponentHost::FindClass(bad, &problems).isEmpty());
        EXPECT_EQ(problems.size(), 1) << bad.toStdString();
    }
}

TEST(ComponentHost, CreatingAClassWithoutAUsableLibraryFailsWithError429) {
    TempProgramFolder folder;
    try {
        ComponentHost::CreateControl(kProgId);
        ADD_FAILURE() << "created a control from nothing";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.Number(), 429);
        EXPECT_TRUE(e.Description().contains("neither registered nor named by a manifest"))
            << e.Description().toStdString();
    }
    // A manifest whose library is no library: the reason is in the error.
    folder.Write("program/libTicklet.so", "not a shared object");
    folder.Write("program/Ticklet.manifest", Manifest("libTicklet.so"));
    try {
        ComponentHost::CreateControl(kProgId);
        ADD_FAILURE() << "created a control from a text file";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.Number(), 429);
        EXPECT_TRUE(e.Description().contains("does not load")) << e.Description().toStdString();
    }
}

TEST(ComponentHost, PropertyBagKeepsWritingOrderAndIgnoresCase) {
    PropertyBag bag;
    EXPECT_TRUE(bag.IsEmpty());
    bag.SetValue("Interval", 1000);
    bag.SetValue("Enabled", true);
    bag.SetValue("interval", 2000);  // replaced in its place
    EXPECT_EQ(bag.Names(), (QStringList{"Interval", "Enabled"}));
    EXPECT_EQ(bag.Value("INTERVAL"), QVariant(2000));
    EXPECT_TRUE(bag.Contains("enabled"));
    EXPECT_FALSE(bag.Contains("Other"));
    EXPECT_FALSE(bag.Value("Other").isValid());
}
