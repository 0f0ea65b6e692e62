#pragma once
// The values of attributes and style properties the preview keeps of a page: each checked
// against what it may be, every size clamped, sizes written in pixels. Nothing here touches
// a widget: it runs on any thread.
#include <QSet>
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <optional>

namespace PreviewPage {

QString Trimmed(QStringView v);
bool OneOf(const QString& v, std::initializer_list<const char*> words);

bool IsColor(const QString& v);
// A color as an attribute gives it: some pages leave out the "#".
std::optional<QString> AttributeColor(QStringView value);

struct Length {
    enum Kind { Px, Percent, Number } kind;
    double value;
};
// A CSS length: px, pt, pc, in, cm, mm, em, rem and ex (an em counted as 16 px, whatever the
// font around it, so that nesting cannot multiply it), a percentage, or a bare number.
std::optional<Length> ParseLength(QStringView text);
// A size as HTML attributes give it: pixels, or a percentage where allowed.
std::optional<QString> AttributeSize(QStringView value, int maxPx, bool percentAllowed);
std::optional<int> AttributeNumber(QStringView value, int low, int high);

// What a page may say about fonts: a few families, in plain names.
class FontFamilies {
public:
    std::optional<QString> Take(QStringView value);

private:
    QSet<QString> seen_;
};

// What an element of a style attribute is, as far as its sizes go.
enum class Sized { None, Table, Cell, Image };

// What a style attribute leaves besides the style kept: an image's width and height go to
// its attributes, and a pre-like white-space makes long lines wrap.
struct StyleExtras {
    bool wrapsPre = false;
    std::optional<QString> imageWidth;
    std::optional<QString> imageHeight;
};

// The style properties kept of a style attribute, each value checked and its sizes clamped.
QString CleanStyle(QStringView style, Sized sized, FontFamilies& families, StyleExtras& extras);

}  // namespace PreviewPage
