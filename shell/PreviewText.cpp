#include "shell/PreviewText.h"

#include <QChar>

namespace PreviewPage {

namespace {

constexpr char32_t kJoiner = 0x200D;

bool EndsWord(char32_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0x3000 || c == kBreakChance;
}

// The classes of writing direction that start a run of their own: left to right, right
// to left, and numbers within right-to-left text (laid out at a level of their own); a
// number within left-to-right text is part of it.
int DirectionGroup(char32_t c, int current) {
    switch (QChar::direction(c)) {
    case QChar::DirL: return 0;
    case QChar::DirR:
    case QChar::DirAL: return 1;
    case QChar::DirEN: return current == 0 || current < 0 ? -1 : 2;
    case QChar::DirAN: return 2;
    default: return -1;
    }
}

// What a character costs to shape and break into lines, by its script: scripts the
// browser's fonts hold and shapes simply cost least; those shaped in clusters, written
// right to left or drawn from a fallback font cost more; those broken into words by a
// dictionary (Thai and its neighbours) and conjoining jamo most. Measured against Latin
// text in words: Hebrew, Arabic and the Indic scripts 1.1 to 1.6 times, Han and Hangul 2.6
// to 3.4 times, scripts from fallback fonts about 3.8 times, Thai 5 times (and twice as much
// again when the width changes, its words found again in the dictionary).
double CharCostUs(char32_t c, int script) {
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF)) {
        return 5 * kCharCostUs;
    }
    switch (script) {
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Armenian:
    case QChar::Script_Georgian: return kCharCostUs;
    case QChar::Script_Hebrew:
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Thaana:
    case QChar::Script_Nko:
    case QChar::Script_Devanagari:
    case QChar::Script_Bengali:
    case QChar::Script_Gurmukhi:
    case QChar::Script_Gujarati:
    case QChar::Script_Oriya:
    case QChar::Script_Tamil:
    case QChar::Script_Telugu:
    case QChar::Script_Kannada:
    case QChar::Script_Malayalam:
    case QChar::Script_Sinhala:
    case QChar::Script_Khmer:
    case QChar::Script_Tifinagh:
    case QChar::Script_CanadianAboriginal: return 1.6 * kCharCostUs;
    case QChar::Script_Thai: return 12 * kCharCostUs;
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo: return 3.5 * kCharCostUs;
    default: return 5 * kCharCostUs;
    }
}

void AppendCodePoint(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

}  // namespace

void TextBounds::Add(QStringView text, QString* out) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (EndsWord(c)) {
            word_ = 0;
            marks_ = 0;
            joiner_ = false;
            if (out) AppendCodePoint(*out, c);
            ++chars_;
            charsUs_ += kCharCostUs;
            continue;
        }
        // A control of the writing direction opens or closes a level of its own, laid out as
        // a run of its own, however few letters it holds.
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) ++runs_;
        if (QChar::isMark(c) || c == kJoiner) {
            // Marks and joiners belong to the letter before them.
            if (marks_ >= kMaxMarks) continue;
            ++marks_;
            joiner_ = c == kJoiner;
            if (out) AppendCodePoint(*out, c);
            ++chars_;
            charsUs_ += kCharCostUs;
            continue;
        }
        // A letter (or any other character that starts a cluster). A break chance goes
        // before it once the word is long, unless a joiner asks to keep the two together
        // (and then at the latest a word later).
        if (word_ >= kWordRun && (!joiner_ || word_ >= 2 * kWordRun)) {
            if (out) *out += QChar(kBreakChance);
            breaksAdded_ = true;
            word_ = 0;
        }
        ++word_;
        marks_ = 0;
        joiner_ = false;
        const int script = QChar::script(c);
        if (script > QChar::Script_Common) {
            if (script_ >= 0 && script != script_) ++runs_;
            script_ = script;
        }
        const int direction = DirectionGroup(c, direction_);
        if (direction >= 0) {
            if (direction_ >= 0 && direction != direction_) ++runs_;
            direction_ = direction;
        }
        if (out) AppendCodePoint(*out, c);
        ++chars_;
        charsUs_ += CharCostUs(c, script);
    }
}

void TextBounds::EndLine() {
    word_ = 0;
    marks_ = 0;
    joiner_ = false;
}

}  // namespace PreviewPage
