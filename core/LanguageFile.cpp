/*
 * Finds translations in the language text by plain searching, and builds the keys and lines that
 * such a text is made of. Reading goes in steps: Read yields the whole text, FindItems lets
 * ScanGroups walk to one language and splits its items into lines, and FindItem searches those
 * lines for a key. ControlTextSlots and CaptionKey supply the keys both for looking texts up and
 * for writing them with ItemLine, so a change to how a key is formed affects both directions.
 * Nothing is cached here; callers keep the lines.
 */
#include "core/LanguageFile.h"

#include <QFile>
#include <QStringDecoder>

#include "core/mUtil.h"
#include "core/platform/Form.h"

namespace LanguageFile {
namespace {

constexpr Qt::CaseSensitivity kAnyCase = Qt::CaseInsensitive;

// Has no closing ">", so that a start tag with attributes, such as one with xml:lang="en", is
// found too.
const QString kGroupStart = QStringLiteral("<LANGUAGE_GROUP");
const QString kGroupEnd = QStringLiteral("</LANGUAGE_GROUP>");
const QString kNameStart = QStringLiteral("<LANGUAGE_NAME>");
const QString kNameEnd = QStringLiteral("</LANGUAGE_NAME>");
const QString kItemsStart = QStringLiteral("<TRANSLATION_ITEMS>");
const QString kItemsEnd = QStringLiteral("</TRANSLATION_ITEMS>");
const QString kLineBreak = QStringLiteral("\r\n");

// The text between the first `open` and the first `close` of `text`; false when either
// is missing or they stand the wrong way round.
bool Between(const QString& text, const QString& open, const QString& close, QString& inner) {
    const qsizetype start = text.indexOf(open, 0, kAnyCase);
    // Searched from the beginning of the text, not from the opening tag: the first closing tag
    // counts, even if it precedes the opening one. On failure inner keeps its old value.
    const qsizetype end = text.indexOf(close, 0, kAnyCase);
    if (start < 0 || end < 0) return false;
    const qsizetype from = start + open.size();
    if (end < from) return false;
    inner = text.mid(from, end - from);
    return true;
}

bool KindIs(const QString& kind, const char* name, bool normalise) {
    if (normalise) return kind.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    return kind == QLatin1String(name);
}

}  // namespace

QString Path() { return mUtil::ProgramFile(QStringLiteral("Localization.txt")); }

bool Read(const QString& path, QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QStringDecoder decoder(QStringConverter::Utf8);  // drops a leading byte-order mark
    // Malformed UTF-8 does not make this fail: the decoder puts replacement characters in its
    // place and the result is still true.
    text = decoder.decode(file.readAll());
    return true;
}

void ScanGroups(const QString& fileText, const std::function<bool(const QString&, const QString&)>& visit) {
    // One pass: each tag is searched for from where the last one of its kind was found,
    // so a file of stray end tags does not restart the search for the next group after
    // every one of them.
    qsizetype scan = 0;
    // Starts below scan so that the first round searches. Later a start tag that still lies ahead
    // of scan is kept and not searched for again.
    qsizetype start = -1;
    for (;;) {
        if (start < scan) start = fileText.indexOf(kGroupStart, scan, kAnyCase);
        if (start < 0) return;
        // Searched from scan, not from start, so that a stray end tag is met first and stepped
        // over. With a stray one at 0 and a group right behind it, end is 0 and start 17; scan
        // moves to 17, start stays valid, and the next round finds the group's own end tag.
        const qsizetype end = fileText.indexOf(kGroupEnd, scan, kAnyCase);
        if (end < 0) return;
        scan = end + kGroupEnd.size();
        if (end < start) continue;  // a stray end tag before the group
        const QString group = fileText.mid(start, end - start);
        QString name;
        if (!Between(group, kNameStart, kNameEnd, name)) continue;
        if (!visit(name, group)) return;
    }
}

QStringList LanguageNames(const QString& fileText) {
    QStringList names;
    ScanGroups(fileText, [&](const QString& name, const QString&) {
        names << name;
        return true;
    });
    return names;
}

bool FindItems(const QString& fileText, const QString& name, QStringList& lines) {
    bool found = false;
    ScanGroups(fileText, [&](const QString& groupName, const QString& group) {
        if (groupName.compare(name, kAnyCase) != 0) return true;
        QString items;
        if (Between(group, kItemsStart, kItemsEnd, items)) {
            // Splitting an empty string would give one empty line. An empty list keeps this case
            // apart from a single unsplit line, which clsLanguages::Translate takes as a sign of
            // an unusable group.
            lines = items.isEmpty() ? QStringList() : items.split(kLineBreak);
            found = true;
        }
        return false;  // the first group of the name decides, well-formed or not
    });
    return found;
}

bool FindItem(const QStringList& lines, const QString& key, QString& text) {
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        const qsizetype gt = line.indexOf(QLatin1Char('>'));
        const QString head = gt < 0 ? line : line.left(gt);
        // Passes over scraps too short to hold a key, such as the tab left in front of the closing
        // items tag after the split.
        if (head.size() <= 2) continue;
        const qsizetype lt = head.indexOf(QLatin1Char('<'));
        // The key is what stands between the first "<" and the first ">", so indentation before
        // the tag does not matter.
        const QString lineKey = lt < 0 ? head : head.mid(lt + 1);
        if (lineKey.compare(key, kAnyCase) != 0) continue;
        const QString open = QLatin1Char('<') + key + QLatin1Char('>');
        const QString close = QStringLiteral("</") + key + QLatin1Char('>');
        const qsizetype start = line.indexOf(open, 0, kAnyCase);
        const qsizetype end = line.indexOf(close, 0, kAnyCase);
        // A line like KEY>text</KEY> gets this far, since its key matches without a "<", but it
        // has no opening tag and ends the search with false.
        if (start < 0 || end < 0 || end < start + open.size()) return false;
        // For two tabs and <OK>Yes</OK>, start is 2, the opening tag takes 4 and end is 9, so 3
        // characters are taken from position 6. An item without text succeeds with an empty
        // string.
        text = line.mid(start + open.size(), end - start - open.size());
        return true;
    }
    return false;
}

std::vector<TextSlot> ControlTextSlots(const QString& windowName, const platform::Control& control,
                                       bool normaliseKinds) {
    std::vector<TextSlot> texts;
    const QString base = windowName + QLatin1Char('_') + control.name;
    const QString& kind = control.kind;
    const auto is = [&](const char* name) { return KindIs(kind, name, normaliseKinds); };
    if (is("Label") || is("CommandButton") || is("SkinLabel") || is("Frame") || is("CheckBox")) {
        // Elements of an indexed group carry their index, so each keeps its own text.
        texts.push_back({control.index >= 0 ? base + QString::number(control.index) : base, 0});
    } else if (is("OptionButton") || is("Menu")) {
        // These kinds carry a number even outside an indexed group: a lone optA on frmMain has the
        // key frmMain_optA0, where a lone label would have no digit.
        texts.push_back({base + QString::number(control.index >= 0 ? control.index : 0), 0});
    } else if (is("TabStrip")) {
        const int count = platform::ControlItemCount(control);
        // Counts from 1, because slot number 0 is reserved for a control's own caption.
        for (int n = 1; n <= count; ++n) texts.push_back({base + QStringLiteral("_TABS") + QString::number(n), n});
    } else if (is("ListView")) {
        const int count = platform::ControlItemCount(control);
        for (int n = 1; n <= count; ++n) texts.push_back({base + QStringLiteral("_COL") + QString::number(n), n});
    }
    return texts;
}

QString CaptionKey(const QString& windowName) { return windowName.toUpper() + QStringLiteral("_CAPTION"); }

QString ItemLine(const QString& key, const QString& text) {
    QString oneLine = text;
    // The pair is replaced before the single characters, so that a CR LF becomes one blank and not
    // two. A break left in the text would be cut apart by the split in FindItems.
    oneLine.replace(kLineBreak, QStringLiteral(" "));
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString k = key.toUpper();
    return QStringLiteral("\t\t<") + k + QLatin1Char('>') + oneLine + QStringLiteral("</") + k + QLatin1Char('>');
}

// The note stands inside the English group, ahead of its items, so it must not contain the group
// or item tags: the searches above take the first match and would stop in it.
QString TranslatorNote() {
    return QStringLiteral(
        "This file contains various translations of program buttons, messages and menus in XML format.  The "
        "original document was created using translation software, and may sound strange when read by people.  We "
        "invite you to make modifications to existing languages and translate new languages.  Please send them to "
        "us so that we can update this file and make your translation available to all users.  Our current email "
        "address is located on our homepage which can be visited through the software or our program folder on "
        "your Start Menu.  Before making changes to a localization file please use the program to download the "
        "most recent localization file using the 'Check for Language Updates' button in the Languages window.");
}

}  // namespace LanguageFile
