#include "core/mINI.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "core/platform/CodePage.h"
#include "core/platform/Errors.h"
#include "core/platform/LockedFile.h"

Q_LOGGING_CATEGORY(lcIni, "tolvane.ini")

namespace mINI {
namespace {

const QString kTokenCrLf = QStringLiteral("%%&&Chr(13)&&%%");
const QString kTokenCr = QStringLiteral("%%&&Cr&&%%");
const QString kTokenLf = QStringLiteral("%%&&Lf&&%%");

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

QString TrimBlanks(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && IsBlank(s.at(begin))) ++begin;
    while (end > begin && IsBlank(s.at(end - 1))) --end;
    return s.mid(begin, end - begin);
}

QString TrimTrailingBlanks(const QString& s) {
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1) == QLatin1Char(' ')) --end;
    return s.left(end);
}

// A section or key name as names are compared (without regard to case, as
// QString::compare with Qt::CaseInsensitive does): two names are the same name exactly
// when their folded forms are equal. That comparison folds each UTF-16 unit, a low
// surrogate together with the high one before it; each folded value takes two units here.
QString FoldedName(const QString& name) {
    QString out;
    out.reserve(name.size() * 2);
    char16_t previous = 0;
    for (const QChar unit : name) {
        char32_t c = unit.unicode();
        if (QChar::isLowSurrogate(c) && QChar::isHighSurrogate(previous))
            c = QChar::surrogateToUcs4(previous, unit.unicode());
        previous = unit.unicode();
        c = QChar::toCaseFolded(c);
        out += QChar(static_cast<char16_t>(c >> 16));
        out += QChar(static_cast<char16_t>(c & 0xFFFF));
    }
    return out;
}

// The first `count` characters, without leaving half of a surrogate pair at the end.
QString CutTo(const QString& s, qsizetype count) {
    if (count <= 0) return {};
    if (s.size() <= count) return s;
    if (s.at(count - 1).isHighSurrogate()) --count;
    return s.left(count);
}

QString Escape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n')) {
                out += kTokenCrLf;
                ++i;
            } else {
                out += kTokenCr;
            }
        } else if (c == QLatin1Char('\n')) {
            out += kTokenLf;
        } else {
            out += c;
        }
    }
    return out;
}

QString Unescape(const QString& value) {
    if (!value.contains(QLatin1String("%%&&"))) return value;
    QString out;
    out.reserve(value.size());
    qsizetype i = 0;
    while (i < value.size()) {
        if (value.at(i) == QLatin1Char('%')) {
            const QStringView rest = QStringView(value).mid(i);
            if (rest.startsWith(kTokenCrLf)) {
                out += QLatin1String("\r\n");
                i += kTokenCrLf.size();
                continue;
            }
            if (rest.startsWith(kTokenCr)) {
                out += QLatin1Char('\r');
                i += kTokenCr.size();
                continue;
            }
            if (rest.startsWith(kTokenLf)) {
                out += QLatin1Char('\n');
                i += kTokenLf.size();
                continue;
            }
        }
        out += value.at(i);
        ++i;
    }
    return out;
}

bool HasLineBreak(const QString& s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

// The file as a list of lines. Lines the program does not understand (comments,
// blank lines, text before the first section) are kept as they are.
class IniDocument {
public:
    static IniDocument Parse(const QString& text) {
        IniDocument doc;
        qsizetype start = 0;
        const qsizetype n = text.size();
        while (start < n) {
            qsizetype end = start;
            while (end < n && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n')) ++end;
            doc.lines_.push_back(ParseLine(text.mid(start, end - start)));
            if (end < n && text.at(end) == QLatin1Char('\r') && end + 1 < n && text.at(end + 1) == QLatin1Char('\n')) {
                start = end + 2;
            } else {
                start = end + 1;
            }
        }
        return doc;
    }

    QByteArray Serialize() const {
        QString text;
        for (const Line& line : lines_) {
            text += line.raw;
            text += QLatin1String("\r\n");
        }
        return text.toUtf8();
    }

    // The stored value of the key in the first section of that name; nullopt when the
    // section or the key is missing or the key has no "=".
    std::optional<QString> Value(const QString& section, const QString& key) const {
        const SectionEntry* entry = FindSection(section);
        if (entry == nullptr) return std::nullopt;
        const qsizetype k = FindKey(*entry, key);
        if (k < 0 || !lines_[k].hasValue) return std::nullopt;
        return lines_[k].value;
    }

    QStringList Keys(const QString& section) const {
        QStringList names;
        const SectionEntry* entry = FindSection(section);
        if (entry == nullptr) return names;
        for (qsizetype i = entry->line + 1; i < Size() && lines_[i].kind != Kind::Section; ++i) {
            if (lines_[i].kind == Kind::Key) names << lines_[i].name;
        }
        return names;
    }

    // True when the document changed. The index follows the change, so that writing a
    // long list key by key stays as quick as reading it.
    bool Set(const QString& section, const QString& key, const QString& value) {
        Index& index = Lookup();
        const QString sectionName = FoldedName(section);
        const auto found = index.sections.find(sectionName);
        if (found == index.sections.end()) {
            SectionEntry& added = index.sections[sectionName];
            added.line = Size();
            added.end = 2;
            added.keys.insert(FoldedName(key), 1);
            lines_.push_back(ParseLine(QLatin1Char('[') + section + QLatin1Char(']')));
            lines_.push_back(MakeKey(key, value));
            return true;
        }
        SectionEntry& entry = *found;
        const qsizetype k = FindKey(entry, key);
        if (k >= 0) {
            Line& line = lines_[k];
            if (line.hasValue && line.raw == line.name + QLatin1Char('=') + value) return false;
            // The name keeps the spelling it has in the file.
            line = MakeKey(line.name, value);
            return true;
        }
        // A new key goes after the last non-blank line of the section; the sections
        // below it move down one line.
        const qsizetype insertAt = entry.line + entry.end;
        lines_.insert(lines_.begin() + insertAt, MakeKey(key, value));
        entry.keys.insert(FoldedName(key), entry.end);
        ++entry.end;
        for (SectionEntry& other : index.sections) {
            if (other.line >= insertAt) ++other.line;
        }
        return true;
    }

    bool RemoveSection(const QString& section) {
        const QString name = FoldedName(section);
        bool changed = false;
        qsizetype i = 0;
        while (i < Size()) {
            if (lines_[i].kind == Kind::Section && FoldedName(lines_[i].name) == name) {
                qsizetype end = i + 1;
                while (end < Size() && lines_[end].kind != Kind::Section) ++end;
                lines_.erase(lines_.begin() + i, lines_.begin() + end);
                index_.reset();
                changed = true;
            } else {
                ++i;
            }
        }
        return changed;
    }

private:
    enum class Kind { Blank, Comment, Section, Key };
    struct Line {
        Kind kind = Kind::Blank;
        QString raw;
        QString name;   // section or key name, trimmed
        QString value;  // the text after "=", trimmed
        bool hasValue = false;
    };

    static Line ParseLine(const QString& raw) {
        Line line;
        line.raw = raw;
        const QString trimmed = TrimBlanks(raw);
        if (trimmed.isEmpty()) {
            line.kind = Kind::Blank;
        } else if (trimmed.startsWith(QLatin1Char(';'))) {
            line.kind = Kind::Comment;
        } else if (trimmed.startsWith(QLatin1Char('['))) {
            line.kind = Kind::Section;
            const qsizetype close = trimmed.lastIndexOf(QLatin1Char(']'));
            line.name = TrimBlanks(close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1));
        } else {
            line.kind = Kind::Key;
            const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
            if (eq < 0) {
                line.name = trimmed;
            } else {
                line.name = TrimBlanks(trimmed.left(eq));
                line.value = TrimBlanks(trimmed.mid(eq + 1));
                line.hasValue = true;
            }
            // "=value" has no name: it is no key of the section.
            if (line.name.isEmpty()) line.kind = Kind::Comment;
        }
        return line;
    }

    static Line MakeKey(const QString& name, const QString& value) {
        Line line;
        line.kind = Kind::Key;
        line.raw = name + QLatin1Char('=') + value;
        line.name = name;
        line.value = TrimBlanks(value);
        line.hasValue = true;
        return line;
    }

    qsizetype Size() const { return static_cast<qsizetype>(lines_.size()); }

    // The first section of a name: where it starts, where a new key goes, and where the
    // first key of every name stands in it (as distances from the section's line, which
    // stay the same when lines are inserted above).
    struct SectionEntry {
        qsizetype line = 0;
        qsizetype end = 1;  // one past its last line that is not blank
        QHash<QString, qsizetype> keys;
    };
    // By folded section name. Made on the first lookup after lines were removed, so that
    // reading the keys of a long section one by one does not walk the section per key.
    struct Index {
        QHash<QString, SectionEntry> sections;
    };

    Index& Lookup() const {
        if (index_) return *index_;
        Index& index = index_.emplace();
        // The section being walked goes into the index when the next one begins.
        QString name;
        std::optional<SectionEntry> current;
        const auto close = [&] {
            if (current) index.sections.insert(name, std::move(*current));
            current.reset();
        };
        for (qsizetype i = 0; i < Size(); ++i) {
            const Line& line = lines_[i];
            if (line.kind == Kind::Section) {
                close();
                name = FoldedName(line.name);
                // A later section of the same name is never looked up.
                if (!index.sections.contains(name)) current.emplace().line = i;
                continue;
            }
            if (!current) continue;
            if (line.kind != Kind::Blank) current->end = i - current->line + 1;
            if (line.kind == Kind::Key) {
                const QString key = FoldedName(line.name);
                if (!current->keys.contains(key)) current->keys.insert(key, i - current->line);
            }
        }
        close();
        return index;
    }

    const SectionEntry* FindSection(const QString& section) const {
        const Index& index = Lookup();
        const auto found = index.sections.constFind(FoldedName(section));
        return found == index.sections.cend() ? nullptr : &*found;
    }

    // The line of the first key of that name in the section, or -1.
    qsizetype FindKey(const SectionEntry& entry, const QString& key) const {
        const auto found = entry.keys.constFind(FoldedName(key));
        return found == entry.keys.cend() ? -1 : entry.line + *found;
    }

    std::vector<Line> lines_;
    mutable std::optional<Index> index_;
};

// UTF-8, line by line: a line that is not valid UTF-8 (a file copied from an older
// installation, or a line added by an editor in another encoding) is Windows-1252.
QString DecodeFile(const QByteArray& bytes) {
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF")) body = body.sliced(3);
    QString text;
    text.reserve(body.size());
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf('\n', start);
        end = end < 0 ? body.size() : end + 1;
        const QByteArrayView line = body.sliced(start, end - start);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(line);
        text += utf8.hasError() ? platform::FromAnsi(line.toByteArray()) : decoded;
        start = end;
    }
    return text;
}

// A change of the document; true when it changed anything.
using Change = std::function<bool(IniDocument&)>;

struct State {
    QString fileName;
    long bufferSize = 0;
    QString lastWriteError;
    // The last document read or written, and the bytes it was parsed from. Every
    // operation reads the file again (another program may change it in between), except
    // the reads of a snapshot after its first; only the parse is saved when the bytes
    // are the same.
    QString cachedPath;
    QByteArray cachedBytes;
    IniDocument cachedDoc;
    bool cacheValid = false;
    // Open read snapshots, and whether the file was read since the outermost began.
    int snapshotDepth = 0;
    bool snapshotRead = false;
    // An open batch: the pending document of `batchPath`, and the changes that made it
    // from the file, made again on the file as it is when the batch is written.
    int batchDepth = 0;
    bool batchLoaded = false;
    QString batchPath;
    IniDocument batchDoc;
    std::vector<Change> batchChanges;
};

State& S() {
    static State state;
    return state;
}

void Guard() {
    if (S().bufferSize <= 0) {
        throw platform::VbError(kErrIniReadWrite, QStringLiteral("Buffer size not set"),
                                QStringLiteral("INIReadWrite"));
    }
    if (S().fileName.isEmpty()) {
        throw platform::VbError(kErrIniReadWrite, QStringLiteral("Filename not set"), QStringLiteral("INIReadWrite"));
    }
}

// The document of the file's bytes, parsed again only when they changed. The reference
// stays valid until the next read or write.
const IniDocument& Parsed(const QString& path, const QByteArray& bytes) {
    State& s = S();
    if (!(s.cacheValid && s.cachedPath == path && s.cachedBytes == bytes)) {
        s.cachedPath = path;
        s.cachedBytes = bytes;
        s.cachedDoc = IniDocument::Parse(DecodeFile(bytes));
        s.cacheValid = true;
    }
    return s.cachedDoc;
}

// The parsed file; a missing or unreadable file is an empty document. The reference
// stays valid until the next read or write.
const IniDocument& LoadFromDisk(const QString& path) {
    static const IniDocument empty;
    State& s = S();
    QFile file(path);
    if (!file.exists()) {
        s.cacheValid = false;
        return empty;
    }
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        // Reads report nothing: an unreadable file reads as defaults.
        qCWarning(lcIni) << "cannot read" << path << ":" << file.errorString();
        s.cacheValid = false;
        return empty;
    }
    return Parsed(path, bytes);
}

// A file that exists but cannot be read is never written: that would lose its content.
bool RefuseUnreadFile(const QString& path, const QString& reason, QString* error) {
    State& s = S();
    s.lastWriteError = QStringLiteral("The file could not be read: %1").arg(reason);
    qCWarning(lcIni) << "not writing" << path << "because it could not be read";
    if (error) *error = s.lastWriteError;
    return false;
}

bool RefuseWrite(const QString& path, const QString& reason, QString* error) {
    State& s = S();
    qCWarning(lcIni) << "cannot write" << path << ":" << reason;
    s.lastWriteError = reason.isEmpty() ? QStringLiteral("The file could not be written.") : reason;
    s.cacheValid = false;
    if (error) *error = s.lastWriteError;
    return false;
}

// A file that could not be locked and read: another copy kept it too long, or it cannot be
// read (then it is never overwritten), or its folder is missing.
bool RefuseUnlocked(const QString& path, const platform::LockedFile& file, int number, QString* error) {
    if (number != EWOULDBLOCK && QFileInfo::exists(path)) return RefuseUnreadFile(path, file.Error(), error);
    return RefuseWrite(path, file.Error(), error);
}

// Makes the changes on the file as it is and replaces it, holding it from the read to the
// replace so that another copy of the program does not write between them; a file changed
// meanwhile all the same (by another program) is read again and changed again, unless that
// happened to each of kChangeTries replaces in a row (a refused write then).
bool Store(const QString& path, const std::vector<Change>& changes, QString* error) {
    State& s = S();
    platform::LockedFile file(path);
    for (;;) {
        if (!file.Locked()) return RefuseUnlocked(path, file, errno, error);
        IniDocument doc = Parsed(path, file.Bytes());
        bool changed = false;
        for (const Change& change : changes) changed = change(doc) || changed;
        if (!changed) return true;
        const QByteArray bytes = doc.Serialize();
        switch (file.Replace(bytes)) {
        case platform::LockedFile::Result::Ok:
            s.lastWriteError.clear();
            s.cachedPath = path;
            s.cachedBytes = bytes;
            s.cachedDoc = std::move(doc);
            s.cacheValid = true;
            return true;
        case platform::LockedFile::Result::Changed: file.ReadAgain(); break;
        case platform::LockedFile::Result::Failed: return RefuseWrite(path, file.Error(), error);
        }
    }
}

bool FlushBatch(QString* error) {
    State& s = S();
    bool ok = true;
    if (s.batchLoaded && !s.batchChanges.empty()) ok = Store(s.batchPath, s.batchChanges, error);
    s.batchLoaded = false;
    s.batchChanges.clear();
    s.batchDoc = IniDocument();
    return ok;
}

// The document of the current file: the batch's pending one, or the one on disk.
const IniDocument& Current() {
    State& s = S();
    if (s.batchDepth > 0) {
        if (s.batchLoaded && s.batchPath != s.fileName) FlushBatch(nullptr);
        if (!s.batchLoaded) {
            s.batchDoc = LoadFromDisk(s.fileName);
            s.batchPath = s.fileName;
            s.batchLoaded = true;
        }
        return s.batchDoc;
    }
    if (s.snapshotDepth > 0 && s.snapshotRead && s.cacheValid && s.cachedPath == s.fileName) return s.cachedDoc;
    const IniDocument& doc = LoadFromDisk(s.fileName);
    if (s.snapshotDepth > 0) s.snapshotRead = true;
    return doc;
}

// Applies a change to the current file and stores it (now, or when the batch ends).
void Modify(const Change& change) {
    State& s = S();
    if (s.batchDepth > 0) {
        Current();
        change(s.batchDoc);
        // Kept also when the pending document had the value already: the file may not.
        s.batchChanges.push_back(change);
        return;
    }
    Store(s.fileName, {change}, nullptr);
}

}  // namespace

void SetINIFile(const QString& fileName, long bufferSize) {
    S().fileName = fileName;
    S().bufferSize = bufferSize;
}

QString INIFileName() { return S().fileName; }
long INIBufferSize() { return S().bufferSize; }
QString LastWriteError() { return S().lastWriteError; }

QString ReadINI(const QString& section, const QString& key, const QString& defaultValue) {
    Guard();
    const IniDocument& doc = Current();
    const QString sectionName = TrimBlanks(section);
    const QString keyName = TrimBlanks(key);
    QString value;
    std::optional<QString> stored;
    if (!keyName.isEmpty()) stored = doc.Value(sectionName, keyName);
    if (stored) {
        value = *stored;
        if (value.size() > 1 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
    } else {
        value = TrimTrailingBlanks(defaultValue);
    }
    // The buffer holds the terminating NUL.
    value = CutTo(value, S().bufferSize - 1);
    return Unescape(value);
}

void WriteINI(const QString& section, const QString& key, const QString& value) {
    Guard();
    const QString sectionName = TrimBlanks(section);
    const QString keyName = TrimBlanks(key);
    if (sectionName.isEmpty() || keyName.isEmpty() || HasLineBreak(sectionName) || HasLineBreak(keyName)) {
        // Such a name would break the lines of the file; the write is refused.
        qCWarning(lcIni) << "refused to write key" << key << "of section" << section;
        S().lastWriteError = QStringLiteral("Invalid section or key name.");
        return;
    }
    const QString stored = Escape(value);
    Modify([=](IniDocument& doc) { return doc.Set(sectionName, keyName, stored); });
}

QString ReadINIKeys(const QString& section) {
    Guard();
    const IniDocument& doc = Current();
    return doc.Keys(TrimBlanks(section)).join(QChar(0));
}

void DeleteINISection(const QString& section) {
    Guard();
    const QString sectionName = TrimBlanks(section);
    Modify([=](IniDocument& doc) { return doc.RemoveSection(sectionName); });
}

WriteBatch::WriteBatch() : outermost_(S().batchDepth == 0) { ++S().batchDepth; }

WriteBatch::~WriteBatch() {
    if (!committed_) Commit();
}

bool WriteBatch::Commit(QString* error) {
    if (committed_) return true;
    committed_ = true;
    State& s = S();
    --s.batchDepth;
    if (!outermost_) return true;
    return FlushBatch(error);
}

ReadSnapshot::ReadSnapshot() {
    if (S().snapshotDepth++ == 0) S().snapshotRead = false;
}

ReadSnapshot::~ReadSnapshot() {
    if (--S().snapshotDepth == 0) S().snapshotRead = false;
}

QString ScrambleText(const QString& text, bool encode) {
    // Only the blank (code 32) makes a text empty here, as the settings' blank test does.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char(' '); })) return {};
    QString reversed(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) reversed[i] = text.at(text.size() - 1 - i);

    if (encode) {
        const QByteArray codes = platform::ToAnsi(reversed);
        QString digits;
        digits.reserve(codes.size() * 4);
        for (char c : codes) {
            const int value = static_cast<unsigned char>(c) * kScrambleMultiplier;
            digits += QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0'));
        }
        std::reverse(digits.begin(), digits.end());
        return digits;
    }

    QByteArray codes;
    codes.reserve(reversed.size() / 4 + 1);
    for (qsizetype i = 0; i < reversed.size(); i += 4) {
        const QString group = reversed.mid(i, 4);
        int number = 0;
        for (QChar c : group) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                throw platform::VbError(platform::kErrTypeMismatch, QStringLiteral("Type mismatch"),
                                        QStringLiteral("ScrambleText"));
            }
            number = number * 10 + (c.unicode() - u'0');
        }
        // Division rounded to the nearest whole number, halves to the even one.
        int code = number / kScrambleMultiplier;
        const int remainder = number % kScrambleMultiplier;
        if (2 * remainder > kScrambleMultiplier || (2 * remainder == kScrambleMultiplier && (code % 2) == 1)) ++code;
        if (code > 255) {
            throw platform::VbError(platform::kErrInvalidCall, QStringLiteral("Invalid procedure call or argument"),
                                    QStringLiteral("ScrambleText"));
        }
        codes.append(static_cast<char>(code));
    }
    const QString plain = platform::FromAnsi(codes);
    QString out(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) out[i] = plain.at(plain.size() - 1 - i);
    return out;
}

}  // namespace mINI
