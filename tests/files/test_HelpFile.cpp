// The help file delivered beside the program: files/Help.chm must be a real compiled help
// file built from the current sources in docs/help, and the sources must hang together
// (every page of the contents and index exists, every link leads somewhere, nothing is
// loaded from outside the file).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "tests/files/ChmDirectory.h"
#include "tests/support/QtPrinters.h"

namespace {

using help_file_tests::ChmDirectory;
using help_file_tests::ReadChmDirectory;
using help_file_tests::U32;
using help_file_tests::U64;

// TOLVANE_FILES_DIR must be a string literal, as the rest of the path is joined to it at compile
// time; cleanPath then folds the ".." away.
QString HelpSourceDir() { return QDir::cleanPath(QStringLiteral(TOLVANE_FILES_DIR "/../docs/help")); }
QString DeliveredHelpFile() { return QStringLiteral(TOLVANE_FILES_DIR "/Help.chm"); }
constexpr char kProjectFile[] = "Tolvane.hhp";
constexpr char kSourcesDigestFile[] = "Help.sources.sha256";

// A file that cannot be opened and an empty file both give empty bytes, so a test that needs the
// content has to assert that it is not empty.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QString ReadSource(const QString& name) {
    return QString::fromUtf8(ReadFile(HelpSourceDir() + QLatin1Char('/') + name));
}

// ---- the sources ----------------------------------------------------------------------

// The "Local" targets of a contents (.hhc) or index (.hhk) file, in file order.
QStringList SitemapTargets(const QString& sitemap) {
    // Matches only double-quoted values with name= written before value=. The value is taken as it
    // stands, so character entities in it are not decoded.
    static const QRegularExpression local(QStringLiteral(R"re(<param\s+name\s*=\s*"Local"\s+value\s*=\s*"([^"]*)")re"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList targets;
    for (auto it = local.globalMatch(sitemap); it.hasNext();) targets << it.next().captured(1);
    return targets;
}

QStringList Pages() {
    // Lists the top folder only, which agrees with BrokenTarget refusing targets that contain a
    // slash.
    QStringList pages = QDir(HelpSourceDir()).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    return pages;
}

// The anchors a page defines, by name= or id=.
QSet<QString> Anchors(const QString& html) {
    // The match is not tied to an element, so a <meta name="author"> also makes "author" count as
    // an anchor.
    static const QRegularExpression anchor(QStringLiteral(R"re(\b(?:name|id)\s*=\s*"([^"]+)")re"),
                                           QRegularExpression::CaseInsensitiveOption);
    QSet<QString> names;
    for (auto it = anchor.globalMatch(html); it.hasNext();) names.insert(it.next().captured(1));
    return names;
}

// Why a local target ("page.htm" or "page.htm#anchor") does not resolve; empty when it does.
QString BrokenTarget(const QString& target) {
    // "page.html#top" splits into "page.html" and "top". Without a "#" the whole target is the
    // file and the anchor check is skipped.
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    const QString file = hash < 0 ? target : target.left(hash);
    const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
    // Refusing slashes keeps targets in the one flat help folder and also turns away web
    // addresses, which contain "//".
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')))
        return QStringLiteral("is not a page of the help folder");
    if (!QFile::exists(HelpSourceDir() + QLatin1Char('/') + file)) return QStringLiteral("names a missing file");
    if (!anchor.isEmpty() && !Anchors(ReadSource(file)).contains(anchor))
        return QStringLiteral("names an anchor the page does not define");
    return {};
}

// The section [FILES] of the help project, and its option values.
QStringList ProjectFiles(const QString& project) {
    QStringList files;
    bool inFiles = false;
    for (const QString& raw : project.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return that a CR LF file leaves at the end after the
        // split at LF.
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each line starting with "[" decides anew, so the next section header ends the
            // collecting.
            inFiles = line.compare(QStringLiteral("[FILES]"), Qt::CaseInsensitive) == 0;
        } else if (inFiles && !line.isEmpty() && !line.startsWith(QLatin1Char(';'))) {
            files << line;
        }
    }
    return files;
}

// Takes the first line that starts with the key and "=", in whichever section it stands, ignoring
// case. A space before the "=" prevents the match, while further "=" signs stay in the value. An
// option that is absent and one set to nothing both give an empty string.
QString ProjectOption(const QString& project, const QString& key) {
    for (const QString& raw : project.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(key + QLatin1Char('='), Qt::CaseInsensitive)) return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

// The digest that tools/make_help.sh records: sha256sum of every source file in byte
// order of the relative paths, then the SHA-256 of that listing.
QString SourcesDigest() {
    // The listing has to agree byte for byte with the one the script hashes, so the choice of
    // files, their order and the line format must change in both places together. Since it holds
    // paths as well as content hashes, renaming, adding or removing a file changes the digest just
    // as an edit does.
    const QDir root(HelpSourceDir());
    std::vector<QByteArray> paths;
    // Hidden files and subfolders count as sources here, although Pages looks only at the *.html
    // files of the top folder.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        // The digest file cannot be part of what it records: writing the digest into it would
        // change the digest.
        if (relative != QLatin1String(kSourcesDigestFile)) paths.push_back(relative.toUtf8());
    }
    // The iterator promises no order. Sorting the UTF-8 bytes rather than QStrings gives byte
    // order, independent of locale and of UTF-16 code units.
    std::sort(paths.begin(), paths.end());
    QByteArray listing;
    for (const QByteArray& path : paths) {
        const QByteArray content = ReadFile(root.filePath(QString::fromUtf8(path)));
        // The line format of sha256sum: hex digest, two spaces, path, line feed.
        listing += QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " + path + "\n";
    }
    return QString::fromLatin1(QCryptographicHash::hash(listing, QCryptographicHash::Sha256).toHex());
}

const char kRebuildHint[] = "run tools/make_help.sh and commit docs/help and files/Help.chm together";

}  // namespace

// ---- the delivered file ----------------------------------------------------------------

TEST(DeliveredHelpFile, IsACompiledHtmlHelpFile) {
    const QByteArray chm = ReadFile(DeliveredHelpFile());
    ASSERT_FALSE(chm.isEmpty()) << "missing or empty: " << DeliveredHelpFile().toStdString();
    // A whole user guide compresses to tens of kilobytes; a stub or a truncated copy does not.
    EXPECT_GE(chm.size(), 32 * 1024);

    // The reader stops at the first damage, so the error is asserted before the other fields are
    // looked at.
    const ChmDirectory dir = ReadChmDirectory(chm);
    ASSERT_TRUE(dir.error.isEmpty()) << dir.error.toStdString();
    EXPECT_EQ(dir.version, 3u);
    EXPECT_EQ(dir.headerLength, 0x60u);
    // The viewer needs the system file (title, default page), the contents and the index.
    for (const char* name : {"/#SYSTEM", "/toc.hhc", "/index.hhk", "/style.css"})
        EXPECT_TRUE(dir.names.contains(QLatin1String(name))) << name << " is not in the compiled file";
}

TEST(DeliveredHelpFile, HoldsEveryPageOfTheContentsAndIndex) {
    const ChmDirectory dir = ReadChmDirectory(ReadFile(DeliveredHelpFile()));
    ASSERT_TRUE(dir.error.isEmpty()) << dir.error.toStdString();
    QStringList targets = SitemapTargets(ReadSource(QStringLiteral("toc.hhc")));
    targets += SitemapTargets(ReadSource(QStringLiteral("index.hhk")));
    // Missing sources read as empty text and yield no targets; without this check the loop would
    // then run zero times and the test would pass.
    ASSERT_FALSE(targets.isEmpty());
    for (const QString& target : targets) {
        // Only the page part is looked up, and entry names in the compiled file start with a
        // slash: "page.html#top" is sought as "/page.html".
        const QString page = target.section(QLatin1Char('#'), 0, 0);
        EXPECT_TRUE(dir.names.contains(QLatin1Char('/') + page))
            << page.toStdString() << " is missing from files/Help.chm: " << kRebuildHint;
    }
}

TEST(DeliveredHelpFile, WasBuiltFromTheCurrentSources) {
    // Trimmed because a line feed at the end of the recorded file would make equal digests compare
    // unequal.
    const QString recorded =
        QString::fromLatin1(ReadFile(HelpSourceDir() + QLatin1Char('/') + QLatin1String(kSourcesDigestFile))).trimmed();
    ASSERT_FALSE(recorded.isEmpty()) << "docs/help/" << kSourcesDigestFile << " is missing: " << kRebuildHint;
    EXPECT_EQ(SourcesDigest(), recorded) << "docs/help changed after files/Help.chm was built: " << kRebuildHint;
}

// Checks the reader itself on damaged copies, so that the tests above cannot pass by
// reading garbage.
TEST(DeliveredHelpFile, ReaderRejectsDamagedFiles) {
    const QByteArray chm = ReadFile(DeliveredHelpFile());
    // U64 reads at 0x48 without a bounds check, so the size has to be settled first.
    ASSERT_GE(chm.size(), 0x1000);
    const qint64 dirOffset = qint64(U64(chm, 0x48));

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The copies share their bytes with chm until the first write through [] detaches them, so
    // each case starts from the intact file.
    QByteArray noSignature = chm;
    noSignature[0] = 'X';
    QByteArray noDirectory = chm;
    noDirectory[dirOffset] = 'X';
    QByteArray badListing = chm;
    // Finds the first listing chunk as the reader does: directory start + header length + chunk
    // number * chunk size. With a header of 0x54 bytes, chunk 2 and chunks of 0x1000 bytes, that
    // is dirOffset + 0x2054. The write spoils the first letter of "PMGL".
    badListing[dirOffset + U32(chm, dirOffset + 8) + qint64(U32(chm, dirOffset + 0x20)) * U32(chm, dirOffset + 0x10)] =
        'X';
    // The cases aim at different checks of the reader. "header only" keeps 0x60 bytes, enough for
    // the first size check of 0x58, and fails where the directory should be. "cut in the
    // directory" leaves the directory header whole, so with a directory longer than 0x100 bytes it
    // is the recorded length that no longer fits.
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"header only", chm.left(0x60)},
        {"no ITSF signature", noSignature},
        {"no ITSP directory", noDirectory},
        {"first listing chunk damaged", badListing},
        {"cut in the directory", chm.left(dirOffset + 0x100)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ReadChmDirectory(c.bytes).error.isEmpty()) << c.what << " was read as a help file";
}

// ---- the sources -------------------------------------------------------------------------

TEST(HelpSources, EveryPageOfTheContentsExists) {
    const QStringList targets = SitemapTargets(ReadSource(QStringLiteral("toc.hhc")));
    // Also stops the test when toc.hhc is missing, since that gives an empty list.
    ASSERT_GE(targets.size(), 30) << "the contents lists too few pages for a user guide";
    for (const QString& target : targets) {
        EXPECT_FALSE(target.contains(QLatin1Char('#')))
            << target.toStdString() << ": contents entries name whole pages";
        const QString why = BrokenTarget(target);
        EXPECT_TRUE(why.isEmpty()) << "contents entry " << target.toStdString() << " " << why.toStdString();
    }
    // The set drops repeats, so the sizes differ as soon as one target occurs twice.
    EXPECT_EQ(targets.size(), QSet<QString>(targets.begin(), targets.end()).size()) << "a page is listed twice";
}

// Index entries may carry an anchor, unlike contents entries, and BrokenTarget then also looks for
// it in the page.
TEST(HelpSources, EveryIndexEntryAndLinkLeadsToAnExistingPlace) {
    for (const QString& target : SitemapTargets(ReadSource(QStringLiteral("index.hhk")))) {
        const QString why = BrokenTarget(target);
        EXPECT_TRUE(why.isEmpty()) << "index entry " << target.toStdString() << " " << why.toStdString();
    }
    // Not limited to <a>: the href of a <link> is matched too, so a style sheet named there must
    // exist in the help folder.
    static const QRegularExpression href(QStringLiteral(R"re(\bhref\s*=\s*"([^"]*)")re"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QString& page : Pages()) {
        const QString html = ReadSource(page);
        for (auto it = href.globalMatch(html); it.hasNext();) {
            QString target = it.next().captured(1);
            // A link within the page gets the page's own name in front: "#top" in "page.html"
            // becomes "page.html#top", as BrokenTarget refuses a target without a file.
            if (target.startsWith(QLatin1Char('#'))) target.prepend(page);
            const QString why = BrokenTarget(target);
            EXPECT_TRUE(why.isEmpty()) << page.toStdString() << ": link " << target.toStdString() << " "
                                       << why.toStdString();
        }
    }
}

// Checks both directions: what the project names must exist on disk, and each page on disk must be
// named by the contents and the project. A new page therefore needs an entry in toc.hhc and a line
// in [FILES].
TEST(HelpSources, EveryPageIsInTheContentsAndTheProject) {
    const QString project = ReadSource(QLatin1String(kProjectFile));
    ASSERT_FALSE(project.isEmpty()) << "docs/help/" << kProjectFile << " is missing";
    for (const char* option : {"Contents file", "Index file", "Default topic"}) {
        const QString value = ProjectOption(project, QLatin1String(option));
        EXPECT_FALSE(value.isEmpty()) << option << " is not set";
        EXPECT_TRUE(BrokenTarget(value).isEmpty()) << option << " = " << value.toStdString();
    }
    // Compared by name instead of through BrokenTarget, which looks in docs/help, while the
    // delivered Help.chm lies in the files folder.
    EXPECT_EQ(ProjectOption(project, QStringLiteral("Compiled file")), QStringLiteral("Help.chm"));

    const QStringList listed = ProjectFiles(project);
    for (const QString& file : listed)
        EXPECT_TRUE(BrokenTarget(file).isEmpty()) << "the project lists the missing file " << file.toStdString();

    const QStringList contents = SitemapTargets(ReadSource(QStringLiteral("toc.hhc")));
    for (const QString& page : Pages()) {
        // The comparison is exact, including case and any anchor, so "Page.html" in the contents
        // does not stand for "page.html" on disk.
        EXPECT_TRUE(contents.contains(page)) << page.toStdString() << " cannot be reached from the contents";
        EXPECT_TRUE(listed.contains(page)) << page.toStdString() << " is not in the [FILES] of the project";
    }
}

// Debian's xchm shows a page named *.htm as its HTML source text, and garbles the names of
// a binary index written by chmcmd; pages named *.html and the plain index read well.
TEST(HelpSources, AvoidWhatLinuxViewersMisread) {
    QStringList targets = SitemapTargets(ReadSource(QStringLiteral("toc.hhc")));
    targets += SitemapTargets(ReadSource(QStringLiteral("index.hhk")));
    const QString project = ReadSource(QLatin1String(kProjectFile));
    // An unset default topic comes back empty and so fails the check for ".html" as well.
    targets << ProjectOption(project, QStringLiteral("Default topic"));
    for (const QString& target : targets)
        EXPECT_TRUE(target.section(QLatin1Char('#'), 0, 0).endsWith(QLatin1String(".html")))
            << target.toStdString() << " is not named *.html";
    // The wildcard must cover the whole name, so "*.htm" does not catch the *.html pages.
    EXPECT_TRUE(QDir(HelpSourceDir()).entryList({QStringLiteral("*.htm")}, QDir::Files).isEmpty());
    // Only "yes", in whatever case, fails; leaving the option out is accepted.
    EXPECT_NE(ProjectOption(project, QStringLiteral("Binary Index")).toLower(), QStringLiteral("yes"));
}

TEST(HelpSources, PagesRunNoScriptsAndLoadNothingFromOutside) {
    // Looks for script elements, javascript: addresses and event attributes such as onclick=. It
    // searches the raw text, so prose like "one = 1" would match the last pattern too.
    static const QRegularExpression script(QStringLiteral(R"re(<script\b|javascript:|\bon[a-z]+\s*=)re"),
                                           QRegularExpression::CaseInsensitiveOption);
    // A value counts as outside when it starts with a scheme, that is a letter, further scheme
    // characters and a colon: src="https:..." and src="data:..." match, src="logo.png" does not.
    // The last alternative covers url(...) in styles, quoted or not. The href of an <a> is left
    // out here, because following a link is not loading; the link test covers it.
    static const QRegularExpression remote(
        QStringLiteral(
            R"re(\b(?:src|background)\s*=\s*"[a-z][a-z0-9+.-]*:|<link\b[^>]*href\s*=\s*"[a-z][a-z0-9+.-]*:|url\(\s*['"]?[a-z][a-z0-9+.-]*:)re"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList files = Pages();
    // Pages returns only *.html files, so the style sheet, which can load through url(...), is
    // added by hand.
    files << QStringLiteral("style.css");
    for (const QString& file : files) {
        const QString text = ReadSource(file);
        const auto s = script.match(text);
        EXPECT_FALSE(s.hasMatch()) << file.toStdString() << " holds script: " << s.captured(0).toStdString();
        const auto r = remote.match(text);
        EXPECT_FALSE(r.hasMatch()) << file.toStdString() << " loads from outside: " << r.captured(0).toStdString();
    }
}
