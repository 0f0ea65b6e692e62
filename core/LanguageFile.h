#pragma once
// The layout of the language file "Localization.txt": every language in one UTF-8 text,
// one LANGUAGE_GROUP per language, each with its LANGUAGE_NAME and its
// TRANSLATION_ITEMS, one item per line ("\t\t<KEY>text</KEY>"). Tags and keys are found
// by a plain text search without regard to letter case; nothing parses the file as XML,
// so item texts may hold "<", ">" and "&" as they are.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace platform {
struct Control;
}

namespace LanguageFile {

// The file's path in the program folder.
QString Path();

// The whole file as text (UTF-8; a byte-order mark is dropped). False when it cannot
// be read.
bool Read(const QString& path, QString& text);

// Walks the language groups in file order and hands each one's name and text (from its
// start tag up to, not including, its end tag) to visit, until visit returns false. A
// group without a name is skipped; a stray end tag before the next group is passed
// over; a group whose end tag is missing ends the walk (nothing after it can be told
// apart). A missing end tag followed by a later group's end tag makes the two one group.
void ScanGroups(const QString& fileText, const std::function<bool(const QString& name, const QString& group)>& visit);

// The names of every language group, in file order, duplicates included.
QStringList LanguageNames(const QString& fileText);

// The item lines of the first group named `name` (letter case ignored, no trimming),
// split at every CR LF; an empty items element gives no lines. False when no group of
// that name comes before the walk ends, or when the first such group has no items
// element.
bool FindItems(const QString& fileText, const QString& name, QStringList& lines);

// Looks an item up by key (letter case ignored) in the item lines: the first line whose
// key matches decides. False when no line matches or that line lacks its end tag.
bool FindItem(const QStringList& lines, const QString& key, QString& text);

// One translatable text of a control: number 0 is its caption, n >= 1 tab n of a tab
// strip or column header n of a list view.
struct TextSlot {
    QString key;
    int number = 0;
};

// The keys of a control's texts. Controls of kinds that are never translated give none.
// With normaliseKinds the kind name is compared trimmed and in lower case.
std::vector<TextSlot> ControlTextSlots(const QString& windowName, const platform::Control& control,
                                       bool normaliseKinds = false);

// The key of a window's own caption.
QString CaptionKey(const QString& windowName);

// One item line as the file holds it: two TABs, the key in upper case and the text on
// one line (line breaks in the text become blanks, so the item can be read back).
QString ItemLine(const QString& key, const QString& text);

// The text of the English group's DESCRIPTION element.
QString TranslatorNote();

}  // namespace LanguageFile
