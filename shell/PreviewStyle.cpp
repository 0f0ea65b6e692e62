/*
 * Reduces the style attribute of an element to known properties with bounded values, and checks
 * single attribute values in the same spirit. CleanStyle splits the attribute into declarations,
 * looks each name up among the keyword properties and then among the rules, and joins what was
 * kept. Numbers are parsed, clamped and written anew; colors and font names pass only in a narrow
 * form. A declaration that fits nothing is dropped without touching the others. The rules share
 * one KeptStyle, which gathers the output and refers to two objects of the caller: the font
 * families taken so far, whose limit spans the calls given the same object, and the extras for
 * what does not go into the style.
 */
#include "shell/PreviewStyle.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/PreviewPage.h"

namespace PreviewPage {

QString Trimmed(QStringView v) { return v.trimmed().toString(); }

// A name is judged by its form only: a word of up to 24 letters passes, whether or not it names a
// color. Callers that also expect other words must test those first.
bool IsColor(const QString& v) {
    static const QRegularExpression color(
        QStringLiteral("^(#[0-9a-fA-F]{3}|#[0-9a-fA-F]{6}|[a-zA-Z]{1,24}|"
                       "rgba?\\(\\s*[0-9.]{1,5}%?\\s*,\\s*[0-9.]{1,5}%?\\s*,\\s*[0-9.]{1,5}%?\\s*"
                       "(,\\s*[0-9.]{1,5}\\s*)?\\))$"));
    // The size is tested first, so that a long value never reaches the expression, which sets no
    // limit to the blanks inside the brackets.
    return v.size() <= 40 && color.match(v).hasMatch();
}

// The # is added before the check: "ff0000" becomes "#ff0000", and "fff" becomes "#fff" instead of
// passing as a color name.
std::optional<QString> AttributeColor(QStringView value) {
    QString v = Trimmed(value);
    static const QRegularExpression bareHex(QStringLiteral("^([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    if (bareHex.match(v).hasMatch()) v.prepend(QLatin1Char('#'));
    if (!IsColor(v)) return std::nullopt;
    return v;
}

// Units are turned into pixels at 96 to the inch: "12pt" gives 12 * 4 / 3 = 16, and "1.5em" gives
// 24, as em and rem count 16 pixels whatever font surrounds them. A sign is accepted, so callers
// have to refuse or clamp negative values. Empty text, an unknown unit or a blank before the unit
// gives nothing.
std::optional<Length> ParseLength(QStringView text) {
    const QString v = text.trimmed().toString().toLower();
    static const QRegularExpression length(QStringLiteral("^([+-]?(?:[0-9]{1,9}(?:\\.[0-9]{0,6})?|\\.[0-9]{1,6}))"
                                                          "(px|pt|pc|in|cm|mm|em|rem|ex|%)?$"));
    const QRegularExpressionMatch m = length.match(v);
    if (!m.hasMatch()) return std::nullopt;
    const double number = m.capturedView(1).toDouble();
    if (!std::isfinite(number)) return std::nullopt;
    const QStringView unit = m.capturedView(2);
    // A bare number keeps a kind of its own because its meaning depends on the property:
    // line-height takes it as a factor, font-size drops it unless it is zero, and a margin takes
    // it as pixels.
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

// Writes the value as an HTML attribute has it, without px: "12pt" gives "16" and "150%" gives
// "100%". A negative length is refused, one that is too large is cut to maxPx.
std::optional<QString> AttributeSize(QStringView value, int maxPx, bool percentAllowed) {
    const std::optional<Length> l = ParseLength(value);
    if (!l || l->value < 0) return std::nullopt;
    if (l->kind == Length::Percent) {
        if (!percentAllowed) return std::nullopt;
        return QString::number(static_cast<int>(std::lround(std::min(l->value, 100.0)))) + QLatin1Char('%');
    }
    return QString::number(static_cast<int>(std::lround(std::min(l->value, static_cast<double>(maxPx)))));
}

// Reads the number at the start and ignores what follows it, so "3px" gives 3 and "2.7" gives 2. A
// number out of range is moved to the nearer limit, not refused. low must not be above high, as
// std::clamp requires.
std::optional<int> AttributeNumber(QStringView value, int low, int high) {
    bool ok = false;
    const QString v = Trimmed(value);
    // Nine digits at most always fit an int; further digits are left unread.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]{1,9}"));
    const QRegularExpressionMatch m = number.match(v);
    if (!m.hasMatch()) return std::nullopt;
    const int n = m.captured(0).toInt(&ok);
    if (!ok) return std::nullopt;
    return std::clamp(n, low, high);
}

// The comparison minds the case, so the rules here pass lower-cased text.
bool OneOf(const QString& v, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (v == QLatin1String(w)) return true;
    }
    return false;
}

// What is counted is the whole value, not each family in it: "Arial, sans-serif" is one entry, and
// the same list in another order is a second one.
std::optional<QString> FontFamilies::Take(QStringView value) {
    const QString v = Trimmed(value);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 ,'\"_-]{1,120}$"));
    if (!plain.match(v).hasMatch()) return std::nullopt;
    // Each family is looked up in the fonts of the machine once; a page of thousands of
    // names would look up thousands.
    if (!seen_.contains(v)) {
        // A ninth value is refused, while the eight already taken go on passing, since they are
        // looked up first.
        if (seen_.size() >= 8) return std::nullopt;
        seen_.insert(v);
    }
    return v;
}

namespace {

QString Px(double px, double low, double high) {
    // Clamped before it is rounded: a length such as 999999999em is far beyond an int until the
    // limits bring it down.
    return QString::number(static_cast<int>(std::lround(std::clamp(px, low, high)))) + QStringLiteral("px");
}

// Splits a style attribute into its declarations, name lower-cased.
QList<std::pair<QString, QString>> Declarations(QStringView style) {
    QList<std::pair<QString, QString>> out;
    qsizetype start = 0;
    // A semicolon inside brackets or quotes ends no declaration: url(data:image/png;base64,AA)
    // stays one value.
    int parens = 0;
    QChar quote;
    // Takes the piece from start up to end. The first colon parts name and value, so the value may
    // hold more of them; a piece without a colon, or beginning with one, is passed over.
    auto take = [&](qsizetype end) {
        const QStringView d = style.mid(start, end - start);
        const qsizetype colon = d.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            QString value = d.mid(colon + 1).trimmed().toString();
            static const QRegularExpression important(QStringLiteral("\\s*!\\s*important$"),
                                                      QRegularExpression::CaseInsensitiveOption);
            // The rules match the value as a whole, so "red !important" would fail as a color if
            // the mark stayed on.
            value.remove(important);
            out.append({d.left(colon).trimmed().toString().toLower(), value});
        }
        // Moves past the semicolon even when the piece was passed over, or the next declaration
        // would begin with it.
        start = end + 1;
    };
    // Stops after 64 declarations, which bounds the work an overlong attribute can cause.
    for (qsizetype i = 0; i < style.size() && out.size() < 64; ++i) {
        const QChar c = style[i];
        if (!quote.isNull()) {
            // Only the quote that opened the string closes it; the other kind is text inside it.
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++parens;
        } else if (c == u')') {
            // Held at zero: after a stray closing bracket a negative count would keep the later
            // semicolons from splitting.
            parens = std::max(0, parens - 1);
        } else if (c == u';' && parens == 0) {
            take(i);
        }
    }
    // The last declaration may end without a semicolon.
    if (start < style.size()) take(style.size());
    return out;
}

// A border's width, style and color, each optional.
std::optional<QString> Border(const QString& value) {
    // Each token is sorted by what it is, in the order written: "1PX Solid Red" gives "1px solid
    // Red". One token that is none of these refuses the whole border.
    QStringList parts;
    for (const QString& token : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString t = token.toLower();
        // The words are tested before the color, because IsColor would take "Solid" as well and
        // leave its capitals.
        if (OneOf(t, {"none", "hidden", "solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset"})) {
            parts << t;
        } else if (OneOf(t, {"thin", "medium", "thick"})) {
            parts << t;
        } else if (const std::optional<Length> l = ParseLength(t); l && l->kind != Length::Percent) {
            // A bare number counts as pixels, and a negative width becomes 0px.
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

// One declaration of a style attribute, and what is kept of the attribute so far.
struct Declaration {
    QString name;   // the property, lower-cased
    QString value;  // simplified
    QString lower;  // the value lower-cased
};

// Lives for one call of CleanStyle. families and extras are references, so what a rule changes
// there reaches the caller and outlasts this object.
class KeptStyle {
public:
    KeptStyle(Sized sized, FontFamilies& families, StyleExtras& extras)
        : sized(sized), families(families), extras(extras) {}
    // Appends without looking for an earlier entry: a property given twice stays twice, in the
    // order written. The value is not checked here, so a rule must have done that.
    void Keep(const QString& name, const QString& value) { kept_ << name + QStringLiteral(": ") + value; }
    QString Joined() const { return kept_.join(QStringLiteral("; ")); }

    const Sized sized;
    FontFamilies& families;
    StyleExtras& extras;

private:
    QStringList kept_;
};

using Rule = void (*)(const Declaration&, KeptStyle&);

QString Percent(double value, double low, double high) {
    return QString::number(static_cast<int>(std::lround(std::clamp(value, low, high)))) + QLatin1Char('%');
}

void KeepColor(const Declaration& d, KeptStyle& style) {
    // The value is kept as written, not lower-cased. Several colors in one border-color do not
    // match as a whole and are dropped.
    if (IsColor(d.value)) style.Keep(d.name, d.value);
}

// Only a background's color.
void KeepBackground(const Declaration& d, KeptStyle& style) {
    // A shorthand that holds more than a color, such as "red url(x)", fails the test and leaves no
    // background at all.
    if (IsColor(d.value)) style.Keep(QStringLiteral("background-color"), d.value);
}

void KeepDecoration(const Declaration& d, KeptStyle& style) {
    const QStringList words = d.lower.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool known = std::all_of(words.begin(), words.end(), [](const QString& w) {
        return OneOf(w, {"none", "underline", "overline", "line-through"});
    });
    // all_of is true of an empty list, hence the extra test. Both property names end up as
    // text-decoration, and one unknown word drops them all.
    if (!words.isEmpty() && known) style.Keep(QStringLiteral("text-decoration"), words.join(QLatin1Char(' ')));
}

void KeepFontSize(const Declaration& d, KeptStyle& style) {
    static const QHash<QString, int> words{{"xx-small", 9},  {"x-small", 10}, {"small", 13},
                                           {"medium", 16},   {"large", 18},   {"x-large", 24},
                                           {"xx-large", 32}, {"smaller", 13}, {"larger", 19}};
    if (words.contains(d.lower)) {
        style.Keep(d.name, Px(words.value(d.lower), 6, 48));
    } else if (const std::optional<Length> l = ParseLength(d.lower)) {
        // A percentage is taken of 16 pixels, not of the font around it: "120%" gives 19.2 and is
        // written as 19px.
        const double px = l->kind == Length::Percent ? l->value * 16 / 100 : l->value;
        // A bare number is no font size unless it is zero, which the lower limit then turns into
        // 6px.
        if (l->kind != Length::Number || l->value == 0) style.Keep(d.name, Px(px, 6, 48));
    }
}

void KeepFontFamily(const Declaration& d, KeptStyle& style) {
    if (const std::optional<QString> f = style.families.Take(d.value)) style.Keep(d.name, *f);
}

// A factor is written as a percentage: "1.5" gives 150%, and "3" gives 300, cut to 200%. A length
// with a unit stays fixed in pixels, so "1.5em" gives 24px.
void KeepLineHeight(const Declaration& d, KeptStyle& style) {
    if (d.lower == QLatin1String("normal")) {
        style.Keep(d.name, d.lower);
    } else if (const std::optional<Length> l = ParseLength(d.lower)) {
        if (l->kind == Length::Px) {
            style.Keep(d.name, Px(l->value, 8, 96));
        } else {
            style.Keep(d.name, Percent(l->kind == Length::Number ? l->value * 100 : l->value, 80, 200));
        }
    }
}

// A margin (which may be auto, as no margin) or a padding, at most 48 and 32 pixels.
std::optional<QString> BoxSide(const QString& value, bool margin) {
    if (margin && value == QLatin1String("auto")) return QStringLiteral("0px");
    const std::optional<Length> l = ParseLength(value);
    // A percentage is refused, a bare number counts as pixels, and a negative side ends at 0px.
    if (!l || l->kind == Length::Percent) return std::nullopt;
    return Px(l->value, 0, margin ? 48 : 32);
}

// margin and padding, with one to four sides.
void KeepBox(const Declaration& d, KeptStyle& style) {
    const bool margin = d.name == QLatin1String("margin");
    QStringList sides;
    for (const QString& part : d.lower.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const std::optional<QString> side = BoxSide(part, margin);
        // One bad side drops the whole property: leaving out only that side would move the others,
        // as "5px 10% 3px" would turn into "5px 3px" with another meaning.
        if (!side) return;
        sides << *side;
    }
    if (!sides.isEmpty() && sides.size() <= 4) style.Keep(d.name, sides.join(QLatin1Char(' ')));
}

// margin-top, padding-left and the like.
void KeepBoxSide(const Declaration& d, KeptStyle& style) {
    if (const std::optional<QString> side = BoxSide(d.lower, d.name.startsWith(QLatin1String("margin-"))))
        style.Keep(d.name, *side);
}

// Unlike a margin, an indent may be negative, down to -48 pixels, so a hanging first line
// survives.
void KeepIndent(const Declaration& d, KeptStyle& style) {
    if (const std::optional<Length> l = ParseLength(d.lower); l && l->kind != Length::Percent)
        style.Keep(d.name, Px(l->value, -48, 96));
}

void KeepSpacing(const Declaration& d, KeptStyle& style) {
    if (d.lower == QLatin1String("normal")) {
        style.Keep(d.name, d.lower);
    } else if (const std::optional<Length> l = ParseLength(d.lower); l && l->kind == Length::Px) {
        // Rounded to whole pixels, so "0.4px" becomes 0px. A bare number is dropped here, even
        // zero.
        style.Keep(d.name, Px(l->value, -2, 16));
    }
}

// A width or height: an image's goes to its attributes; a table's or a cell's is kept.
void KeepSize(const Declaration& d, KeptStyle& style) {
    const bool width = d.name == QLatin1String("width");
    if (style.sized == Sized::Image) {
        std::optional<QString>& target = width ? style.extras.imageWidth : style.extras.imageHeight;
        // The target changes only when the value can be used, so a later bad width leaves an
        // earlier good one standing. Percentages are refused for images.
        if (const std::optional<QString> s = AttributeSize(d.lower, kMaxImageSide, false)) target = s;
        return;
    }
    if (style.sized == Sized::None) return;
    const std::optional<Length> l = ParseLength(d.lower);
    // A height in percent meets neither branch and is dropped; a width of "150%" is kept as 100%.
    if (l && l->kind == Length::Percent && width) {
        style.Keep(d.name, Percent(l->value, 0, 100));
    } else if (l && l->kind != Length::Percent) {
        style.Keep(d.name, Px(l->value, 0, width ? 2000 : 400));
    }
}

void KeepBorder(const Declaration& d, KeptStyle& style) {
    // Takes the value in its own case, which Border lowers for all but the color.
    if (const std::optional<QString> b = Border(d.value)) style.Keep(d.name, *b);
}

void KeepBorderWidth(const Declaration& d, KeptStyle& style) {
    // Takes a single length only: "1px 2px" or "thin" is no length and is dropped.
    if (const std::optional<Length> l = ParseLength(d.lower); l && l->kind != Length::Percent)
        style.Keep(d.name, Px(l->value, 0, 8));
}

// Only tables and images float.
void KeepFloat(const Declaration& d, KeptStyle& style) {
    if (OneOf(d.lower, {"left", "right", "none"}) && style.sized != Sized::None && style.sized != Sized::Cell)
        style.Keep(d.name, d.lower);
}

// Lines that never wrap are laid out whole however long they are: a long one wraps like
// pre-wrap.
void KeepWhiteSpace(const Declaration& d, KeptStyle& style) {
    if (d.lower == QLatin1String("pre") || d.lower == QLatin1String("pre-wrap")) {
        // Nothing is written to the style for these two; the flag leaves the wrapping to the
        // caller. Other values, such as nowrap, are dropped.
        style.extras.wrapsPre = true;
    } else if (d.lower == QLatin1String("normal")) {
        style.Keep(d.name, d.lower);
    }
}

// The properties whose value is one of a few words, written lower-cased.
const QHash<QString, QStringList>& KeywordProperties() {
    // Built once, at the first call, even when several threads arrive together; afterwards it is
    // only read.
    static const QHash<QString, QStringList> properties{
        {QStringLiteral("font-weight"),
         {"normal", "bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700", "800", "900"}},
        {QStringLiteral("font-style"), {"normal", "italic", "oblique"}},
        {QStringLiteral("text-align"), {"left", "right", "center", "justify"}},
        {QStringLiteral("vertical-align"), {"top", "middle", "bottom", "baseline", "sub", "super"}},
        {QStringLiteral("border-style"),
         {"none", "solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset"}},
        {QStringLiteral("border-collapse"), {"collapse", "separate"}},
        {QStringLiteral("list-style-type"),
         {"disc", "circle", "square", "decimal", "lower-alpha", "upper-alpha", "lower-roman", "upper-roman", "none"}},
    };
    return properties;
}

// The other properties kept, each with the rule for its value.
const QHash<QString, Rule>& PropertyRules() {
    // A property belongs in one of the two tables: CleanStyle asks the keywords first, so a rule
    // for a name listed there would not be reached.
    static const QHash<QString, Rule> rules{
        {QStringLiteral("color"), &KeepColor},
        {QStringLiteral("background-color"), &KeepColor},
        {QStringLiteral("background"), &KeepBackground},
        {QStringLiteral("text-decoration"), &KeepDecoration},
        {QStringLiteral("text-decoration-line"), &KeepDecoration},
        {QStringLiteral("font-size"), &KeepFontSize},
        {QStringLiteral("font-family"), &KeepFontFamily},
        {QStringLiteral("line-height"), &KeepLineHeight},
        {QStringLiteral("margin"), &KeepBox},
        {QStringLiteral("padding"), &KeepBox},
        {QStringLiteral("margin-top"), &KeepBoxSide},
        {QStringLiteral("margin-right"), &KeepBoxSide},
        {QStringLiteral("margin-bottom"), &KeepBoxSide},
        {QStringLiteral("margin-left"), &KeepBoxSide},
        {QStringLiteral("padding-top"), &KeepBoxSide},
        {QStringLiteral("padding-right"), &KeepBoxSide},
        {QStringLiteral("padding-bottom"), &KeepBoxSide},
        {QStringLiteral("padding-left"), &KeepBoxSide},
        {QStringLiteral("text-indent"), &KeepIndent},
        {QStringLiteral("letter-spacing"), &KeepSpacing},
        {QStringLiteral("word-spacing"), &KeepSpacing},
        {QStringLiteral("width"), &KeepSize},
        {QStringLiteral("height"), &KeepSize},
        {QStringLiteral("border"), &KeepBorder},
        {QStringLiteral("border-top"), &KeepBorder},
        {QStringLiteral("border-right"), &KeepBorder},
        {QStringLiteral("border-bottom"), &KeepBorder},
        {QStringLiteral("border-left"), &KeepBorder},
        {QStringLiteral("border-width"), &KeepBorderWidth},
        {QStringLiteral("border-color"), &KeepColor},
        {QStringLiteral("float"), &KeepFloat},
        {QStringLiteral("white-space"), &KeepWhiteSpace},
    };
    return rules;
}

}  // namespace

// With Sized::None, "COLOR: Red !important; width: 50%; position: fixed" gives "color: Red": the
// width is dropped by its rule, and position is in neither table. The result is empty when nothing
// is kept.
QString CleanStyle(QStringView style, Sized sized, FontFamilies& families, StyleExtras& extras) {
    KeptStyle kept(sized, families, extras);
    for (const auto& [name, rawValue] : Declarations(style)) {
        // simplified() turns tabs and line breaks into single blanks, so the rules can split at a
        // blank alone.
        Declaration d{name, rawValue.simplified(), QString()};
        // A backslash begins an escape in CSS, so the value could mean something other than its
        // letters say; it is dropped, not decoded.
        if (d.value.isEmpty() || d.value.size() > 160 || d.value.contains(QLatin1Char('\\'))) continue;
        d.lower = d.value.toLower();
        if (const auto words = KeywordProperties().constFind(d.name); words != KeywordProperties().cend()) {
            // A keyword property with an unknown word ends here and is not offered to the rules.
            if (words->contains(d.lower)) kept.Keep(d.name, d.lower);
        } else if (const auto rule = PropertyRules().constFind(d.name); rule != PropertyRules().cend()) {
            (*rule)(d, kept);
        }
    }
    return kept.Joined();
}

}  // namespace PreviewPage
