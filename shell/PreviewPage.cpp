#include "shell/PreviewPage.h"

#include <gumbo.h>

#include <QChar>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace PreviewPage {

// ---------------------------------------------------------------------------------------
// Text that shapes slowly.

namespace {

constexpr char16_t kBreakChance = 0x200B;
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

QString PartNote() {
    return QStringLiteral("Only the first part of this Item is shown here: it is too large to preview in full. "
                          "Export it to TXT or HTML, or View Online, to read the whole Item.");
}

namespace {

// ---------------------------------------------------------------------------------------
// Values of attributes and style properties.

QString Trimmed(QStringView v) { return v.trimmed().toString(); }

bool IsColor(const QString& v) {
    static const QRegularExpression color(
        QStringLiteral("^(#[0-9a-fA-F]{3}|#[0-9a-fA-F]{6}|[a-zA-Z]{1,24}|"
                       "rgba?\\(\\s*[0-9.]{1,5}%?\\s*,\\s*[0-9.]{1,5}%?\\s*,\\s*[0-9.]{1,5}%?\\s*"
                       "(,\\s*[0-9.]{1,5}\\s*)?\\))$"));
    return v.size() <= 40 && color.match(v).hasMatch();
}

// A color as an attribute gives it: some pages leave out the "#".
std::optional<QString> AttributeColor(QStringView value) {
    QString v = Trimmed(value);
    static const QRegularExpression bareHex(QStringLiteral("^([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    if (bareHex.match(v).hasMatch()) v.prepend(QLatin1Char('#'));
    if (!IsColor(v)) return std::nullopt;
    return v;
}

struct Length {
    enum Kind { Px, Percent, Number } kind;
    double value;
};

// A CSS length: px, pt, pc, in, cm, mm, em, rem and ex (an em counted as 16 px, whatever the
// font around it, so that nesting cannot multiply it), a percentage, or a bare number.
std::optional<Length> ParseLength(QStringView text) {
    const QString v = text.trimmed().toString().toLower();
    static const QRegularExpression length(QStringLiteral("^([+-]?(?:[0-9]{1,9}(?:\\.[0-9]{0,6})?|\\.[0-9]{1,6}))"
                                                          "(px|pt|pc|in|cm|mm|em|rem|ex|%)?$"));
    const QRegularExpressionMatch m = length.match(v);
    if (!m.hasMatch()) return std::nullopt;
    const double number = m.capturedView(1).toDouble();
    if (!std::isfinite(number)) return std::nullopt;
    const QStringView unit = m.capturedView(2);
    if (unit.isEmpty()) return Length{Length::Number, number};
    if (unit == u"%") return Length{Length::Percent, number};
    double px = number;
    if (unit == u"pt") px = number * 4 / 3;
    if (unit == u"pc") px = number * 16;
    if (unit == u"in") px = number * 96;
    if (unit == u"cm") px = number * 96 / 2.54;
    if (unit == u"mm") px = number * 96 / 25.4;
    if (unit == u"em" || unit == u"rem") px = number * 16;
    if (unit == u"ex") px = number * 8;
    return Length{Length::Px, px};
}

QString Px(double px, double low, double high) {
    return QString::number(static_cast<int>(std::lround(std::clamp(px, low, high)))) + QStringLiteral("px");
}

// A size as HTML attributes give it: pixels, or a percentage where allowed.
std::optional<QString> AttributeSize(QStringView value, int maxPx, bool percentAllowed) {
    const std::optional<Length> l = ParseLength(value);
    if (!l || l->value < 0) return std::nullopt;
    if (l->kind == Length::Percent) {
        if (!percentAllowed) return std::nullopt;
        return QString::number(static_cast<int>(std::lround(std::min(l->value, 100.0)))) + QLatin1Char('%');
    }
    return QString::number(static_cast<int>(std::lround(std::min(l->value, static_cast<double>(maxPx)))));
}

std::optional<int> AttributeNumber(QStringView value, int low, int high) {
    bool ok = false;
    const QString v = Trimmed(value);
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]{1,9}"));
    const QRegularExpressionMatch m = number.match(v);
    if (!m.hasMatch()) return std::nullopt;
    const int n = m.captured(0).toInt(&ok);
    if (!ok) return std::nullopt;
    return std::clamp(n, low, high);
}

bool OneOf(const QString& v, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (v == QLatin1String(w)) return true;
    }
    return false;
}

// What a page may say about fonts: a few families, in plain names.
class FontFamilies {
public:
    std::optional<QString> Take(QStringView value) {
        const QString v = Trimmed(value);
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 ,'\"_-]{1,120}$"));
        if (!plain.match(v).hasMatch()) return std::nullopt;
        // Each family is looked up in the fonts of the machine once; a page of thousands
        // of names would look up thousands.
        if (!seen_.contains(v)) {
            if (seen_.size() >= 8) return std::nullopt;
            seen_.insert(v);
        }
        return v;
    }

private:
    QSet<QString> seen_;
};

enum class Sized { None, Table, Cell, Image };

// Splits a style attribute into its declarations, name lower-cased.
QList<std::pair<QString, QString>> Declarations(QStringView style) {
    QList<std::pair<QString, QString>> out;
    qsizetype start = 0;
    int parens = 0;
    QChar quote;
    auto take = [&](qsizetype end) {
        const QStringView d = style.mid(start, end - start);
        const qsizetype colon = d.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            QString value = d.mid(colon + 1).trimmed().toString();
            static const QRegularExpression important(QStringLiteral("\\s*!\\s*important$"),
                                                      QRegularExpression::CaseInsensitiveOption);
            value.remove(important);
            out.append({d.left(colon).trimmed().toString().toLower(), value});
        }
        start = end + 1;
    };
    for (qsizetype i = 0; i < style.size() && out.size() < 64; ++i) {
        const QChar c = style[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++parens;
        } else if (c == u')') {
            parens = std::max(0, parens - 1);
        } else if (c == u';' && parens == 0) {
            take(i);
        }
    }
    if (start < style.size()) take(style.size());
    return out;
}

// A border's width, style and color, each optional.
std::optional<QString> Border(const QString& value) {
    QStringList parts;
    for (const QString& token : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString t = token.toLower();
        if (OneOf(t, {"none", "hidden", "solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset"})) {
            parts << t;
        } else if (OneOf(t, {"thin", "medium", "thick"})) {
            parts << t;
        } else if (const std::optional<Length> l = ParseLength(t); l && l->kind != Length::Percent) {
            parts << Px(l->value, 0, 8);
        } else if (IsColor(token)) {
            parts << token;
        } else {
            return std::nullopt;
        }
    }
    if (parts.isEmpty() || parts.size() > 3) return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

// The style properties kept, each value checked and its sizes clamped. Sizes are written
// in pixels. The image's width and height go to its attributes (imageWidth, imageHeight).
QString CleanStyle(QStringView style, Sized sized, FontFamilies& families, bool* wrapsPre,
                   std::optional<QString>* imageWidth, std::optional<QString>* imageHeight) {
    QStringList kept;
    auto keep = [&](const QString& name, const QString& value) { kept << name + QStringLiteral(": ") + value; };
    for (const auto& [name, rawValue] : Declarations(style)) {
        const QString value = rawValue.simplified();
        const QString lower = value.toLower();
        if (value.isEmpty() || value.size() > 160 || value.contains(QLatin1Char('\\'))) continue;
        if (name == QLatin1String("color") || name == QLatin1String("background-color")) {
            if (IsColor(value)) keep(name, value);
        } else if (name == QLatin1String("background")) {
            if (IsColor(value)) keep(QStringLiteral("background-color"), value);
        } else if (name == QLatin1String("font-weight")) {
            if (OneOf(lower, {"normal", "bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700",
                              "800", "900"}))
                keep(name, lower);
        } else if (name == QLatin1String("font-style")) {
            if (OneOf(lower, {"normal", "italic", "oblique"})) keep(name, lower);
        } else if (name == QLatin1String("text-decoration") || name == QLatin1String("text-decoration-line")) {
            const QStringList words = lower.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (!words.isEmpty() && std::all_of(words.begin(), words.end(), [](const QString& w) {
                    return OneOf(w, {"none", "underline", "overline", "line-through"});
                }))
                keep(QStringLiteral("text-decoration"), words.join(QLatin1Char(' ')));
        } else if (name == QLatin1String("text-align")) {
            if (OneOf(lower, {"left", "right", "center", "justify"})) keep(name, lower);
        } else if (name == QLatin1String("vertical-align")) {
            if (OneOf(lower, {"top", "middle", "bottom", "baseline", "sub", "super"})) keep(name, lower);
        } else if (name == QLatin1String("font-size")) {
            static const QHash<QString, int> words{{"xx-small", 9},  {"x-small", 10}, {"small", 13},
                                                   {"medium", 16},   {"large", 18},   {"x-large", 24},
                                                   {"xx-large", 32}, {"smaller", 13}, {"larger", 19}};
            if (words.contains(lower)) {
                keep(name, Px(words.value(lower), 6, 48));
            } else if (const std::optional<Length> l = ParseLength(lower)) {
                const double px = l->kind == Length::Percent ? l->value * 16 / 100 : l->value;
                if (l->kind != Length::Number || l->value == 0) keep(name, Px(px, 6, 48));
            }
        } else if (name == QLatin1String("font-family")) {
            if (const std::optional<QString> f = families.Take(value)) keep(name, *f);
        } else if (name == QLatin1String("line-height")) {
            if (lower == QLatin1String("normal")) {
                keep(name, lower);
            } else if (const std::optional<Length> l = ParseLength(lower)) {
                if (l->kind == Length::Px) {
                    keep(name, Px(l->value, 8, 96));
                } else {
                    const double percent = l->kind == Length::Number ? l->value * 100 : l->value;
                    keep(name, QString::number(static_cast<int>(std::lround(std::clamp(percent, 80.0, 200.0)))) +
                                   QLatin1Char('%'));
                }
            }
        } else if (name == QLatin1String("margin") || name == QLatin1String("padding")) {
            const bool margin = name == QLatin1String("margin");
            QStringList sides;
            for (const QString& part : lower.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const std::optional<Length> l = ParseLength(part);
                if (part == QLatin1String("auto") && margin) {
                    sides << QStringLiteral("0px");
                } else if (l && l->kind != Length::Percent) {
                    sides << Px(l->value, 0, margin ? 48 : 32);
                } else {
                    sides.clear();
                    break;
                }
            }
            if (!sides.isEmpty() && sides.size() <= 4) keep(name, sides.join(QLatin1Char(' ')));
        } else if (name.startsWith(QLatin1String("margin-")) || name.startsWith(QLatin1String("padding-"))) {
            const bool margin = name.startsWith(QLatin1String("margin-"));
            const QString side = name.mid(name.indexOf(QLatin1Char('-')) + 1);
            const std::optional<Length> l = ParseLength(lower);
            if (OneOf(side, {"top", "right", "bottom", "left"})) {
                if (l && l->kind != Length::Percent) {
                    keep(name, Px(l->value, 0, margin ? 48 : 32));
                } else if (margin && lower == QLatin1String("auto")) {
                    keep(name, QStringLiteral("0px"));
                }
            }
        } else if (name == QLatin1String("text-indent")) {
            if (const std::optional<Length> l = ParseLength(lower); l && l->kind != Length::Percent)
                keep(name, Px(l->value, -48, 96));
        } else if (name == QLatin1String("letter-spacing") || name == QLatin1String("word-spacing")) {
            if (lower == QLatin1String("normal")) {
                keep(name, lower);
            } else if (const std::optional<Length> l = ParseLength(lower); l && l->kind == Length::Px) {
                keep(name, Px(l->value, -2, 16));
            }
        } else if (name == QLatin1String("width") || name == QLatin1String("height")) {
            if (sized == Sized::Image) {
                std::optional<QString>* target = name == QLatin1String("width") ? imageWidth : imageHeight;
                if (const std::optional<QString> s = AttributeSize(lower, kMaxImageSide, false)) *target = s;
            } else if (sized != Sized::None) {
                const bool width = name == QLatin1String("width");
                const std::optional<Length> l = ParseLength(lower);
                if (l && l->kind == Length::Percent && width) {
                    keep(name, QString::number(static_cast<int>(std::lround(std::clamp(l->value, 0.0, 100.0)))) +
                                   QLatin1Char('%'));
                } else if (l && l->kind != Length::Percent) {
                    keep(name, Px(l->value, 0, width ? 2000 : 400));
                }
            }
        } else if (name == QLatin1String("border") || name == QLatin1String("border-top") ||
                   name == QLatin1String("border-right") || name == QLatin1String("border-bottom") ||
                   name == QLatin1String("border-left")) {
            if (const std::optional<QString> b = Border(value)) keep(name, *b);
        } else if (name == QLatin1String("border-width")) {
            if (const std::optional<Length> l = ParseLength(lower); l && l->kind != Length::Percent)
                keep(name, Px(l->value, 0, 8));
        } else if (name == QLatin1String("border-style")) {
            if (OneOf(lower, {"none", "solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset"}))
                keep(name, lower);
        } else if (name == QLatin1String("border-color")) {
            if (IsColor(value)) keep(name, value);
        } else if (name == QLatin1String("border-collapse")) {
            if (OneOf(lower, {"collapse", "separate"})) keep(name, lower);
        } else if (name == QLatin1String("float")) {
            if (OneOf(lower, {"left", "right", "none"}) && sized != Sized::None && sized != Sized::Cell)
                keep(name, lower);
        } else if (name == QLatin1String("white-space")) {
            // Lines that never wrap are laid out whole however long they are: a long one
            // wraps like pre-wrap.
            if (lower == QLatin1String("pre") || lower == QLatin1String("pre-wrap")) {
                if (wrapsPre) *wrapsPre = true;
            } else if (lower == QLatin1String("normal")) {
                keep(name, lower);
            }
        } else if (name == QLatin1String("list-style-type")) {
            if (OneOf(lower, {"disc", "circle", "square", "decimal", "lower-alpha", "upper-alpha", "lower-roman",
                              "upper-roman", "none"}))
                keep(name, lower);
        }
    }
    return kept.join(QStringLiteral("; "));
}

// ---------------------------------------------------------------------------------------
// The tree kept from the page.

using Attributes = QList<std::pair<QString, QString>>;

struct Node {
    bool text = false;
    QString name;  // an element's name as written out
    Attributes attributes;
    QString content;  // a text's characters
    int parent = -1;
    std::vector<int> children;
    // Tables: the levels of tables a table is in, itself counted; a table too wide for
    // the grid the browser keeps is always shown as blocks.
    int tableLevel = 0;
    bool blocksOnly = false;
    qint64 gridPlaces = 0;
    // An element whose lines never wrap (pre), or a pre whose long lines are to wrap.
    bool pre = false;
    bool wrapPre = false;
};

enum class Take { Keep, Unwrap, Drop };

bool NameIn(const QString& name, std::initializer_list<const char*> names) { return OneOf(name, names); }

bool IsTablePart(const QString& name) {
    return NameIn(name, {"table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption"});
}
bool IsBlock(const QString& name) {
    return NameIn(name, {"p",     "div", "h1", "h2", "h3",      "h4",     "h5",    "h6",    "blockquote",
                         "pre",   "ul",  "ol", "li", "dl",      "dt",     "dd",    "hr",    "br",
                         "table", "tr",  "td", "th", "caption", "center", "thead", "tbody", "tfoot"});
}
bool IsVoid(const QString& name) { return NameIn(name, {"br", "hr", "img"}); }
bool Indents(const QString& name) { return NameIn(name, {"ul", "ol", "dl", "blockquote"}); }

// What becomes of an element of the page: the name it is written out as, or unwrapped
// (its contents stay), or dropped with its contents.
std::pair<Take, QString> Classify(const GumboNode* node) {
    const GumboElement& e = node->v.element;
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return {Take::Drop, {}};
    if (e.tag == GUMBO_TAG_UNKNOWN) return {Take::Unwrap, {}};
    const QString name = QString::fromLatin1(gumbo_normalized_tagname(e.tag));
    if (NameIn(name,
               {"p",     "div",    "h1",   "h2",  "h3",      "h4",   "h5",    "h6",     "blockquote", "pre",   "ul",
                "ol",    "li",     "dl",   "dt",  "dd",      "hr",   "br",    "center", "table",      "thead", "tbody",
                "tfoot", "tr",     "td",   "th",  "caption", "a",    "b",     "strong", "i",          "em",    "u",
                "s",     "strike", "del",  "ins", "sub",     "sup",  "small", "big",    "code",       "tt",    "kbd",
                "samp",  "var",    "cite", "dfn", "q",       "font", "span",  "img"}))
        return {Take::Keep, name};
    if (NameIn(name, {"article", "section",    "header",    "footer",  "nav",     "aside",  "main",
                      "figure",  "figcaption", "address",   "details", "summary", "hgroup", "fieldset",
                      "legend",  "listing",    "plaintext", "xmp",     "dir",     "menu"})) {
        if (NameIn(name, {"listing", "plaintext", "xmp"})) return {Take::Keep, QStringLiteral("pre")};
        if (NameIn(name, {"dir", "menu"})) return {Take::Keep, QStringLiteral("ul")};
        return {Take::Keep, QStringLiteral("div")};
    }
    if (NameIn(name, {"nobr", "abbr", "acronym", "mark", "time", "bdi", "bdo", "label", "button", "output", "data",
                      "ruby", "rb", "rtc"}))
        return {Take::Keep, QStringLiteral("span")};
    // Scripts, styles, what is never shown, forms, embedded documents and media (their
    // fallback text is for browsers without them, which show nothing else).
    if (NameIn(name, {"script",   "style",    "template", "head",     "title", "meta",     "link",   "base",
                      "iframe",   "object",   "embed",    "applet",   "audio", "video",    "canvas", "svg",
                      "math",     "noembed",  "noframes", "frameset", "frame", "select",   "option", "optgroup",
                      "datalist", "textarea", "input",    "keygen",   "map",   "area",     "param",  "source",
                      "track",    "rp",       "rt",       "dialog",   "col",   "colgroup", "image",  "isindex",
                      "basefont", "bgsound",  "progress", "meter"}))
        return {Take::Drop, {}};
    if (name == QLatin1String("wbr")) return {Take::Keep, QStringLiteral("wbr")};
    return {Take::Unwrap, {}};
}

QString Attr(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}
bool HasAttr(const GumboNode* node, const char* name) {
    return gumbo_get_attribute(&node->v.element.attributes, name) != nullptr;
}

// Characters the browser's document reads as its own structure (frames, objects,
// paragraph ends) or that are no text at all.
QString CleanText(const char* utf8) {
    QString text = QString::fromUtf8(utf8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c < 0x20 && c != u'\n' && c != u'\t') || c == 0x7F || c == 0xFFFC || c == 0xFFFE || c == 0xFFFF ||
            (c >= 0xFDD0 && c <= 0xFDEF)) {
            text[i] = QChar(u' ');
        } else if (c == 0x2028 || c == 0x2029) {
            text[i] = QChar(u' ');
        }
    }
    return text;
}

class Builder {
public:
    std::vector<Node> nodes;
    QStringList images;
    QSet<QString> sizedImages;

    Builder() {
        nodes.push_back(Node{});  // the body
        nodes[0].name = QStringLiteral("body");
    }

    void Build(const GumboNode* body) {
        struct Frame {
            const GumboNode* node;
            unsigned next;
            int parent;               // the kept node its children go into
            int depth;                // kept elements around
            int indent;               // kept lists and quotes around
            bool breakAfter = false;  // a block unwrapped: its end ends a line
            bool inLink = false;      // within a link kept
        };
        std::vector<Frame> stack;
        stack.push_back({body, 0, 0, 0, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const GumboVector& children = f.node->v.element.children;
            if (f.next >= children.length) {
                if (f.breakAfter) LineBreak(f.parent);
                stack.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children.data[f.next++]);
            const int parent = f.parent;
            const int depth = f.depth;
            const int indent = f.indent;
            const bool inLink = f.inLink;
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA: AddText(parent, child); break;
            case GUMBO_NODE_ELEMENT: {
                auto [take, name] = Classify(child);
                if (take == Take::Drop) break;
                bool block = false;
                if (take == Take::Keep) {
                    block = IsBlock(name);
                    name = Placed(name, parent, depth, indent, inLink);
                }
                if (name.isEmpty()) take = Take::Unwrap;
                if (take == Take::Unwrap) {
                    // A block that loses its element still stands on lines of its own.
                    if (block) LineBreak(parent);
                    stack.push_back({child, 0, parent, depth, indent, block, inLink});
                    break;
                }
                if (IsBlock(name)) atLineStart_ = true;
                const int kept = AddElement(parent, name, child);
                if (kept < 0 || IsVoid(name)) break;
                stack.push_back({child, 0, kept, depth + 1, indent + (Indents(name) ? 1 : 0), false,
                                 inLink || name == QLatin1String("a")});
                break;
            }
            default:  // comments, the template's contents
                break;
            }
        }
    }

    // Table parts, list items and definitions stand only in their own elements; where
    // the element around them was not kept, they are blocks. Beyond the nesting allowed
    // an element is unwrapped (an empty name).
    QString Placed(const QString& name, int parent, int depth, int indent, bool inLink) const {
        const QString& around = nodes[parent].name;
        // A link keeps its element at any depth, unless it is in a link already (a link adds
        // one level at most); a table is kept whole or not at all (its rows and cells add
        // three levels).
        const bool tablePart = IsTablePart(name) && name != QLatin1String("table") && name != QLatin1String("caption");
        const bool link = name == QLatin1String("a") && !inLink;
        if (depth + (name == QLatin1String("table") ? 4 : 1) > kMaxNesting && !IsVoid(name) && !link && !tablePart)
            return {};
        if (Indents(name) && indent >= kMaxIndentNesting) return {};
        if (name == QLatin1String("li")) return NameIn(around, {"ul", "ol"}) ? name : QStringLiteral("div");
        if (NameIn(name, {"dt", "dd"})) return around == QLatin1String("dl") ? name : QStringLiteral("div");
        if (NameIn(name, {"thead", "tbody", "tfoot"})) return around == QLatin1String("table") ? name : QString();
        if (name == QLatin1String("tr")) {
            return NameIn(around, {"table", "thead", "tbody", "tfoot"}) ? name : QString();
        }
        if (NameIn(name, {"td", "th"})) return around == QLatin1String("tr") ? name : QStringLiteral("div");
        if (name == QLatin1String("caption")) return around == QLatin1String("table") ? name : QStringLiteral("div");
        // What tables hold between their rows and cells is no content of theirs.
        return name;
    }

    void AddText(int parent, const GumboNode* node) {
        // Blanks between the rows and cells of a table, or the items of a list, are no
        // content of theirs.
        if (node->type == GUMBO_NODE_WHITESPACE && node->parent && node->parent->type == GUMBO_NODE_ELEMENT) {
            const GumboTag around = node->parent->v.element.tag;
            if (around == GUMBO_TAG_TABLE || around == GUMBO_TAG_THEAD || around == GUMBO_TAG_TBODY ||
                around == GUMBO_TAG_TFOOT || around == GUMBO_TAG_TR || around == GUMBO_TAG_UL ||
                around == GUMBO_TAG_OL || around == GUMBO_TAG_DL)
                return;
        }
        QString text = CleanText(node->v.text.text);
        if (text.isEmpty()) return;
        if (node->type != GUMBO_NODE_WHITESPACE) atLineStart_ = false;
        Node n;
        n.text = true;
        n.content = std::move(text);
        n.parent = parent;
        nodes.push_back(std::move(n));
        nodes[parent].children.push_back(static_cast<int>(nodes.size() - 1));
    }

    int Append(int parent, Node n) {
        n.parent = parent;
        nodes.push_back(std::move(n));
        const int index = static_cast<int>(nodes.size() - 1);
        nodes[parent].children.push_back(index);
        return index;
    }

    // The element with the attributes kept; -1 when it stands for nothing (a picture that
    // is not fetched and has no alternative text).
    int AddElement(int parent, const QString& name, const GumboNode* g) {
        Node n;
        n.name = name;
        Attributes& a = n.attributes;
        auto keepColor = [&](const char* attr, const char* as) {
            if (const std::optional<QString> c = AttributeColor(Attr(g, attr))) a.append({QString::fromLatin1(as), *c});
        };
        auto keepAlign = [&](std::initializer_list<const char*> allowed) {
            const QString v = Trimmed(Attr(g, "align")).toLower();
            if (OneOf(v, allowed)) a.append({QStringLiteral("align"), v});
        };
        const Sized sized = name == QLatin1String("table") ? Sized::Table
                            : NameIn(name, {"td", "th"})   ? Sized::Cell
                            : name == QLatin1String("img") ? Sized::Image
                                                           : Sized::None;
        std::optional<QString> imageWidth, imageHeight;
        bool wrapsPre = false;
        QString style;
        if (HasAttr(g, "style"))
            style = CleanStyle(Attr(g, "style"), sized, families_, &wrapsPre, &imageWidth, &imageHeight);

        if (name == QLatin1String("a")) {
            const QString href = Trimmed(Attr(g, "href"));
            if (!href.isEmpty() && href.size() <= 4096) a.append({QStringLiteral("href"), href});
            for (const char* anchor : {"name", "id"}) {
                const QString v = Trimmed(Attr(g, anchor));
                if (!v.isEmpty() && v.size() <= 128) a.append({QString::fromLatin1(anchor), v});
            }
        } else if (name == QLatin1String("img")) {
            return AddImage(parent, g, std::move(n), imageWidth, imageHeight, style);
        } else if (name == QLatin1String("table")) {
            if (const auto w = AttributeSize(Attr(g, "width"), 2000, true)) a.append({QStringLiteral("width"), *w});
            if (const auto b = AttributeNumber(Attr(g, "border"), 0, 8))
                a.append({QStringLiteral("border"), QString::number(*b)});
            for (const char* spacing : {"cellpadding", "cellspacing"}) {
                if (const auto s = AttributeNumber(Attr(g, spacing), 0, 20))
                    a.append({QString::fromLatin1(spacing), QString::number(*s)});
            }
            keepColor("bgcolor", "bgcolor");
            keepAlign({"left", "right", "center"});
        } else if (NameIn(name, {"td", "th"})) {
            if (const auto c = AttributeNumber(Attr(g, "colspan"), 1, kMaxColSpan); c && *c > 1)
                a.append({QStringLiteral("colspan"), QString::number(*c)});
            if (const auto r = AttributeNumber(Attr(g, "rowspan"), 0, 65534); r && *r != 1)
                a.append({QStringLiteral("rowspan"), QString::number(*r)});
            if (const auto w = AttributeSize(Attr(g, "width"), 2000, true)) a.append({QStringLiteral("width"), *w});
            if (const auto h = AttributeSize(Attr(g, "height"), 400, false)) a.append({QStringLiteral("height"), *h});
            keepColor("bgcolor", "bgcolor");
            keepAlign({"left", "right", "center", "justify"});
            const QString valign = Trimmed(Attr(g, "valign")).toLower();
            if (OneOf(valign, {"top", "middle", "bottom", "baseline"})) a.append({QStringLiteral("valign"), valign});
        } else if (name == QLatin1String("tr")) {
            keepColor("bgcolor", "bgcolor");
            keepAlign({"left", "right", "center", "justify"});
            const QString valign = Trimmed(Attr(g, "valign")).toLower();
            if (OneOf(valign, {"top", "middle", "bottom", "baseline"})) a.append({QStringLiteral("valign"), valign});
        } else if (name == QLatin1String("font")) {
            keepColor("color", "color");
            const QString size = Trimmed(Attr(g, "size"));
            if (!size.isEmpty() && (size[0] == u'+' || size[0] == u'-')) {
                if (const auto s = AttributeNumber(size, -4, 4)) {
                    a.append(
                        {QStringLiteral("size"), (*s >= 0 ? QStringLiteral("+") : QString()) + QString::number(*s)});
                }
            } else if (const auto s = AttributeNumber(size, 1, 7)) {
                a.append({QStringLiteral("size"), QString::number(*s)});
            }
            if (HasAttr(g, "face")) {
                if (const std::optional<QString> f = families_.Take(Attr(g, "face")))
                    a.append({QStringLiteral("face"), *f});
            }
        } else if (name == QLatin1String("ol")) {
            if (const auto s = AttributeNumber(Attr(g, "start"), -1000000, 1000000))
                a.append({QStringLiteral("start"), QString::number(*s)});
            const QString type = Trimmed(Attr(g, "type"));
            if (OneOf(type, {"1", "a", "A", "i", "I"})) a.append({QStringLiteral("type"), type});
        } else if (name == QLatin1String("ul")) {
            const QString type = Trimmed(Attr(g, "type")).toLower();
            if (OneOf(type, {"disc", "circle", "square"})) a.append({QStringLiteral("type"), type});
        } else if (name == QLatin1String("hr")) {
            if (const auto w = AttributeSize(Attr(g, "width"), 2000, true)) a.append({QStringLiteral("width"), *w});
            if (const auto s = AttributeNumber(Attr(g, "size"), 1, 20))
                a.append({QStringLiteral("size"), QString::number(*s)});
            keepAlign({"left", "right", "center"});
        } else if (NameIn(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "caption"})) {
            keepAlign({"left", "right", "center", "justify"});
        }
        if (NameIn(name, {"p",      "div", "h1", "h2",   "h3", "h4",         "h5",  "h6",     "span", "li",
                          "ul",     "ol",  "dl", "dt",   "dd", "blockquote", "pre", "center", "a",    "b",
                          "strong", "i",   "em", "font", "td", "th",         "tr",  "table"})) {
            const QString dir = Trimmed(Attr(g, "dir")).toLower();
            if (OneOf(dir, {"ltr", "rtl"})) a.append({QStringLiteral("dir"), dir});
        }
        const QString cls = Trimmed(Attr(g, "class"));
        static const QRegularExpression classes(QStringLiteral("^[A-Za-z0-9_ -]{1,64}$"));
        if (classes.match(cls).hasMatch()) a.append({QStringLiteral("class"), cls});
        n.pre = name == QLatin1String("pre") || wrapsPre;
        if (!style.isEmpty()) a.append({QStringLiteral("style"), style});
        if (name == QLatin1String("wbr")) {
            // A break chance of the page's own.
            Node t;
            t.text = true;
            t.content = QString(QChar(kBreakChance));
            Append(parent, std::move(t));
            return -1;
        }
        return Append(parent, std::move(n));
    }

    int AddImage(int parent, const GumboNode* g, Node n, std::optional<QString> width, std::optional<QString> height,
                 const QString& style) {
        const QString src = Trimmed(Attr(g, "src"));
        const QString alt = Attr(g, "alt").simplified().left(256);
        if (src.isEmpty() || src.size() > 4096 || images.size() >= kMaxImages) {
            if (!alt.isEmpty()) {
                Node t;
                t.text = true;
                t.content = alt;
                Append(parent, std::move(t));
            }
            return -1;
        }
        if (!width) width = AttributeSize(Attr(g, "width"), kMaxImageSide, false);
        if (!height) height = AttributeSize(Attr(g, "height"), kMaxImageSide, false);
        // Both sizes kept within the largest picture, in proportion.
        if (width && height) {
            const double w = width->toDouble(), h = height->toDouble();
            const double rawW = ParseLength(Attr(g, "width")).value_or(Length{Length::Px, w}).value;
            const double rawH = ParseLength(Attr(g, "height")).value_or(Length{Length::Px, h}).value;
            const double scale =
                std::min({1.0, kMaxImageSide / std::max(rawW, 1.0), kMaxImageSide / std::max(rawH, 1.0)});
            if (scale < 1.0 && rawW > 0 && rawH > 0) {
                width = QString::number(std::max<long>(1, std::lround(rawW * scale)));
                height = QString::number(std::max<long>(1, std::lround(rawH * scale)));
            }
        }
        Attributes& a = n.attributes;
        a.append({QStringLiteral("src"), src});
        if (!alt.isEmpty()) a.append({QStringLiteral("alt"), alt});
        if (width) a.append({QStringLiteral("width"), *width});
        if (height) a.append({QStringLiteral("height"), *height});
        const QString align = Trimmed(Attr(g, "align")).toLower();
        if (OneOf(align, {"left", "right", "middle", "top", "bottom"})) a.append({QStringLiteral("align"), align});
        if (!style.isEmpty()) a.append({QStringLiteral("style"), style});
        images << src;
        if (width && height) sizedImages.insert(src);
        return Append(parent, std::move(n));
    }

    // A line break, unless a line has just begun.
    void LineBreak(int parent) {
        if (atLineStart_) return;
        Node br;
        br.name = QStringLiteral("br");
        Append(parent, std::move(br));
        atLineStart_ = true;
    }

private:
    FontFamilies families_;
    bool atLineStart_ = true;
};

// ---------------------------------------------------------------------------------------
// Tables: their levels and the grid of each.

void MeasureTables(std::vector<Node>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& table = nodes[i];
        if (table.text || table.name != QLatin1String("table")) continue;
        int level = 1;
        for (int p = table.parent; p >= 0; p = nodes[p].parent) {
            if (nodes[p].name == QLatin1String("table")) ++level;
        }
        table.tableLevel = level;
        // The rows, by group: a row span ends with its group.
        std::vector<std::vector<int>> groups;
        std::vector<int> loose;
        for (const int c : table.children) {
            const Node& child = nodes[c];
            if (child.name == QLatin1String("tr")) {
                loose.push_back(c);
            } else if (NameIn(child.name, {"thead", "tbody", "tfoot"})) {
                if (!loose.empty()) groups.push_back(std::exchange(loose, {}));
                std::vector<int> rows;
                for (const int r : child.children) {
                    if (nodes[r].name == QLatin1String("tr")) rows.push_back(r);
                }
                groups.push_back(rows);
            }
        }
        if (!loose.empty()) groups.push_back(loose);
        qint64 rows = 0;
        int columns = 0;
        for (const std::vector<int>& group : groups) {
            std::vector<int> spanning;  // per column: rows it is still taken for
            for (std::size_t r = 0; r < group.size(); ++r) {
                int column = 0;
                for (const int cell : nodes[group[r]].children) {
                    Node& c = nodes[cell];
                    if (!NameIn(c.name, {"td", "th"})) continue;
                    while (column < static_cast<int>(spanning.size()) && spanning[column] > 0) ++column;
                    int colspan = 1, rowspan = 1;
                    for (auto& [name, value] : c.attributes) {
                        if (name == QLatin1String("colspan")) colspan = value.toInt();
                        if (name == QLatin1String("rowspan")) rowspan = value.toInt();
                    }
                    const int rowsLeft = static_cast<int>(group.size() - r);
                    rowspan = rowspan <= 0 ? rowsLeft : std::min(rowspan, rowsLeft);
                    colspan = std::clamp(colspan, 1, std::max(1, kMaxColumns - column));
                    for (auto& [name, value] : c.attributes) {
                        if (name == QLatin1String("colspan")) value = QString::number(colspan);
                        if (name == QLatin1String("rowspan")) value = QString::number(rowspan);
                    }
                    if (column + colspan > static_cast<int>(spanning.size())) spanning.resize(column + colspan, 0);
                    for (int k = column; k < column + colspan; ++k) spanning[k] = rowspan;
                    column += colspan;
                    columns = std::max(columns, column);
                }
                for (int& s : spanning) s = std::max(0, s - 1);
            }
            rows += static_cast<qint64>(group.size());
        }
        table.gridPlaces = rows * columns;
        // The browser makes a column for every cell of the widest row.
        table.blocksOnly = columns > kMaxColumns;
    }
}

// ---------------------------------------------------------------------------------------
// Writing the page out, and what it costs.

void Escape(QStringView text, QString& out, bool attribute) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"':
            if (attribute) {
                out += QStringLiteral("&quot;");
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
}

// What a Writer does with the tree: only counts what it costs, writes it all out, or writes
// out its first part.
enum class WriterMode { Measure, Write, WriteFirstPart };

class Writer {
public:
    // levels: the levels of tables kept as tables; maxChars: of the first part written.
    Writer(const std::vector<Node>& nodes, int levels, WriterMode mode, qsizetype maxChars = 0)
        : nodes_(nodes), levels_(levels), mode_(mode), maxChars_(maxChars) {}

    void Body() {
        for (const int c : nodes_[0].children) {
            if (stopped_) break;
            Emit(c, 0, false);
        }
    }

    double cost = 0;
    QString out;
    int linearised = 0;
    bool BreaksAdded() const { return bounds_.BreaksAdded(); }
    bool Stopped() const { return stopped_; }

private:
    bool Writes() const { return mode_ != WriterMode::Measure; }
    // Room for chars more characters of the first part; none stops it.
    bool Room(qsizetype chars) {
        if (mode_ == WriterMode::WriteFirstPart && out.size() + chars > maxChars_) stopped_ = true;
        return !stopped_;
    }

    static double Scale(int tables) { return std::ldexp(1.0, tables); }

    void Emit(int index, int tables, bool pre) {
        const Node& n = nodes_[index];
        if (n.text) {
            Text(n.content, tables, pre);
            return;
        }
        // A table beyond the levels kept, and its parts, are written out as blocks.
        const Node* table = nullptr;
        if (IsTablePart(n.name)) {
            int t = index;
            while (t >= 0 && nodes_[t].name != QLatin1String("table")) t = nodes_[t].parent;
            if (t >= 0) table = &nodes_[t];
        }
        const bool asBlocks = table && (table->tableLevel > levels_ || table->blocksOnly);
        QString name = n.name;
        Attributes attributes = n.attributes;
        if (asBlocks) {
            if (NameIn(n.name, {"thead", "tbody", "tfoot", "tr"})) {
                name.clear();  // only their cells are shown
            } else {
                name = QStringLiteral("div");
                Attributes kept;
                QString style;
                for (const auto& [key, value] : attributes) {
                    if (key == QLatin1String("bgcolor"))
                        style += QStringLiteral("background-color: ") + value + QLatin1Char(';');
                    if (key == QLatin1String("align") || key == QLatin1String("dir") || key == QLatin1String("class"))
                        kept.append({key, value});
                }
                if (n.name == QLatin1String("th")) style += QStringLiteral("font-weight: bold;");
                if (!style.isEmpty()) kept.append({QStringLiteral("style"), style});
                attributes = kept;
            }
        }
        const bool keptTable = name == QLatin1String("table");
        const bool cell = NameIn(name, {"td", "th"});
        const bool wrap = n.pre && LongestLine(index) > 256;
        QString tag;
        if (!name.isEmpty() && Writes()) {
            tag = QLatin1Char('<') + name;
            for (const auto& [key, value] : attributes) {
                tag += QLatin1Char(' ') + key + QStringLiteral("=\"");
                QString v = value;
                if (key == QLatin1String("style") && wrap && name != QLatin1String("pre"))
                    v += QStringLiteral("; white-space: pre-wrap");
                Escape(v, tag, true);
                tag += QLatin1Char('"');
            }
            if (wrap && name == QLatin1String("pre")) tag += QStringLiteral(" style=\"white-space: pre-wrap\"");
            tag += QLatin1Char('>');
            // An element of the first part comes with its end tag, or not at all.
            if (!Room(tag.size() + name.size() + 3)) return;
        }
        if (!name.isEmpty()) {
            if (asBlocks && n.name == QLatin1String("table")) ++linearised;
            cost += kReadCostUs + Scale(tables) * (kElementCostUs + (cell ? kCellCostUs : 0));
            if (keptTable) cost += Scale(tables + 1) * kGridCostUs * static_cast<double>(n.gridPlaces);
            if (IsBlock(name)) bounds_.EndLine();
            out += tag;
        }
        if (!IsVoid(name)) {
            const int inner = tables + (keptTable ? 1 : 0);
            for (const int c : n.children) {
                if (stopped_) break;
                Emit(c, inner, pre || n.pre);
            }
            if (Writes() && !name.isEmpty()) out += QStringLiteral("</") + name + QLatin1Char('>');
        }
        if (!name.isEmpty() && IsBlock(name)) bounds_.EndLine();
    }

    qsizetype LongestLine(int index) const {
        qsizetype longest = 0, line = 0;
        std::vector<int> stack{index};
        while (!stack.empty()) {
            const Node& n = nodes_[stack.back()];
            stack.pop_back();
            if (n.text) {
                for (const QChar c : n.content) {
                    line = c == u'\n' ? 0 : line + 1;
                    longest = std::max(longest, line);
                }
            } else {
                for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
            }
        }
        return longest;
    }

    void Text(const QString& content, int tables, bool pre) {
        const double before = bounds_.CostUs();
        // Each line of a pre is a block of its own, and its end ends the words on it.
        qsizetype lineEnds = 0;
        QString bounded;
        if (Writes()) bounded.reserve(content.size() + content.size() / kWordRun);
        auto append = [&](QStringView text) {
            if (Writes()) {
                bounds_.Append(text, bounded);
            } else {
                bounds_.Count(text);
            }
        };
        if (pre) {
            qsizetype start = 0;
            while (start <= content.size()) {
                qsizetype lf = content.indexOf(QLatin1Char('\n'), start);
                if (lf < 0) lf = content.size();
                append(QStringView(content).mid(start, lf - start));
                if (lf < content.size()) {
                    if (Writes()) bounded += QLatin1Char('\n');
                    bounds_.EndLine();
                    ++lineEnds;
                }
                start = lf + 1;
            }
        } else {
            append(content);
        }
        cost += Scale(tables) * (bounds_.CostUs() - before) +
                static_cast<double>(lineEnds) * (kReadCostUs + Scale(tables) * kElementCostUs);
        if (!Writes()) return;
        if (mode_ == WriterMode::WriteFirstPart) {
            // As much of the text as the first part has room for.
            const qsizetype room = maxChars_ - out.size();
            if (bounded.size() > room) {
                qsizetype keep = std::max<qsizetype>(0, room);
                if (keep > 0 && bounded[keep - 1].isHighSurrogate()) --keep;
                bounded.truncate(keep);
                stopped_ = true;
            }
        }
        Escape(bounded, out, false);
    }

    const std::vector<Node>& nodes_;
    const int levels_;
    const WriterMode mode_;
    const qsizetype maxChars_;
    bool stopped_ = false;
    TextBounds bounds_;
};

const GumboNode* FindElement(const GumboNode* root, GumboTag tag) {
    if (!root || (root->type != GUMBO_NODE_ELEMENT && root->type != GUMBO_NODE_DOCUMENT)) return nullptr;
    const GumboVector& children =
        root->type == GUMBO_NODE_DOCUMENT ? root->v.document.children : root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(children.data[i]);
        if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == tag) return c;
    }
    return nullptr;
}

// One parse of a page, freed with it.
class Parsed {
public:
    explicit Parsed(const QString& page) : utf8_(page.toUtf8()) {
        options_ = kGumboDefaultOptions;
        options_.max_errors = 0;  // a page of errors would keep every one of them
        output_ = gumbo_parse_with_options(&options_, utf8_.constData(), static_cast<size_t>(utf8_.size()));
    }
    ~Parsed() { gumbo_destroy_output(&options_, output_); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    const GumboNode* Html() const { return output_->root; }
    const GumboNode* Body() const { return FindElement(output_->root, GUMBO_TAG_BODY); }

private:
    QByteArray utf8_;
    GumboOptions options_;
    GumboOutput* output_;
};

}  // namespace

QString StyleSheetOf(const QString& templatePage) {
    const Parsed parsed(templatePage);
    QString css;
    std::vector<const GumboNode*> stack{parsed.Html()};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT) continue;
        const GumboVector& children = n->v.element.children;
        if (n->v.element.tag == GUMBO_TAG_STYLE) {
            for (unsigned i = 0; i < children.length; ++i) {
                const auto* t = static_cast<const GumboNode*>(children.data[i]);
                if (t->type == GUMBO_NODE_TEXT || t->type == GUMBO_NODE_WHITESPACE)
                    css += QString::fromUtf8(t->v.text.text);
            }
            css += QLatin1Char('\n');
            continue;
        }
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    return css;
}

struct Tree::Impl {
    Builder builder;
    int deepest = 0;
};

Tree::Tree(const QString& page) : d_(std::make_unique<Impl>()) {
    {
        const Parsed parsed(page);
        if (const GumboNode* body = parsed.Body()) d_->builder.Build(body);
    }
    MeasureTables(d_->builder.nodes);
    for (const Node& n : d_->builder.nodes) d_->deepest = std::max(d_->deepest, n.tableLevel);
    d_->deepest = std::min(d_->deepest, kMaxTableNesting);
}

Tree::~Tree() = default;

int Tree::DeepestTable() const { return d_->deepest; }

double Tree::Estimate(int levels) const {
    Writer measure(d_->builder.nodes, levels, WriterMode::Measure);
    measure.Body();
    return measure.cost;
}

Page Tree::Write(int levels, const QString& styleSheet, qsizetype firstPartChars) const {
    Writer writer(d_->builder.nodes, levels, firstPartChars >= 0 ? WriterMode::WriteFirstPart : WriterMode::Write,
                  firstPartChars);
    writer.Body();
    Page result;
    QString css = styleSheet;
    css.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    result.html = QStringLiteral("<html><head>");
    if (!css.trimmed().isEmpty())
        result.html += QStringLiteral("<style type=\"text/css\">") + css + QStringLiteral("</style>");
    result.html += QStringLiteral("</head><body>");
    result.firstPartOnly = writer.Stopped();
    if (result.firstPartOnly) {
        result.html += QStringLiteral("<p><i>");
        Escape(PartNote(), result.html, false);
        result.html += QStringLiteral("</i></p>");
    }
    result.html += writer.out + QStringLiteral("</body></html>");
    result.bodyChars = writer.out.size();
    result.breaksAdded = writer.BreaksAdded();
    result.costUs = writer.cost;
    result.tableLevels = levels;
    result.linearisedTables = writer.linearised;
    result.images = d_->builder.images;
    result.sizedImages = d_->builder.sizedImages;
    return result;
}

}  // namespace PreviewPage
