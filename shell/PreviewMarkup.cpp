#include "shell/PreviewMarkup.h"

#include <QHash>
#include <vector>

namespace PreviewPage {

bool NameIs(QStringView name, const char* other) {
    return name.compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
}

bool NameIsOneOf(QStringView name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (NameIs(name, n)) return true;
    }
    return false;
}

namespace {

// Elements that hold nothing: never open.
bool IsVoidElement(QStringView name) {
    return NameIsOneOf(
        name, {"area",  "base",   "br",    "col", "embed",  "hr",    "img",      "input",   "link",  "meta",
               "param", "source", "track", "wbr", "keygen", "frame", "basefont", "bgsound", "image", "isindex"});
}

// Elements that the next of their kind ends (a paragraph, an item, a row, a cell): the
// parser closes them by itself, so they do not pile up however a page leaves them open.
bool EndsByItself(QStringView name) {
    return NameIsOneOf(name,
                       {"p",  "li", "dt",    "dd",    "option", "optgroup", "rb",       "rt",   "rp",   "rtc", "tr",
                        "td", "th", "thead", "tbody", "tfoot",  "caption",  "colgroup", "html", "head", "body"});
}

// The text styles the parser opens again after a block has closed them.
bool IsTextStyle(QStringView name) {
    return NameIsOneOf(
        name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

// The parser's stack, as far as a look at the tags tells it.
class OpenElements {
public:
    MarkupLoad load;

    bool Start(QStringView name, QStringView attributes) {
        // Each attribute is compared with those before it, for one of the same name.
        const double count = static_cast<double>(Attributes(attributes));
        load.steps += static_cast<double>(stack_.size()) + count * (count - 1) / 2;
        Reopen();
        if (IsVoidElement(name) || EndsByItself(name)) return Within();
        Element e{name.toString().toLower(),
                  IsTextStyle(name) ? name.toString().toLower() + attributes.trimmed().toString() : QString()};
        ++open_[e.name];
        stack_.push_back(std::move(e));
        load.deepest = std::max(load.deepest, static_cast<qsizetype>(stack_.size()));
        return Within();
    }

    bool End(QStringView name) {
        const QString lower = name.toString().toLower();
        if (open_.value(lower) == 0) {
            // Looked for through the whole stack, in vain; a style closed by a block and
            // named now is no longer opened again.
            load.steps += static_cast<double>(stack_.size());
            if (const qsizetype at = closedNames_.lastIndexOf(lower); at >= 0) {
                --alike_[closed_[at]];
                closed_.remove(at);
                closedNames_.remove(at);
            }
            return Within();
        }
        // Everything open above it closes with it; the text styles among them are opened
        // again when text follows (at most three alike, as the parser keeps them).
        while (!stack_.empty()) {
            Element e = std::move(stack_.back());
            stack_.pop_back();
            --open_[e.name];
            if (e.name == lower) break;
            if (!e.styleKey.isEmpty() && alike_.value(e.styleKey) < 3) {
                ++alike_[e.styleKey];
                closed_.append(e.styleKey);
                closedNames_.append(e.name);
            }
        }
        return Within();
    }

    bool Text(QStringView text) {
        if (!text.trimmed().isEmpty()) Reopen();
        return Within();
    }

private:
    // The attributes of a tag: the names outside quoted values.
    static qsizetype Attributes(QStringView text) {
        qsizetype count = 0;
        QChar quote;
        bool inName = false;
        for (const QChar c : text) {
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
                inName = false;
            } else if (c.isSpace() || c == u'=' || c == u'/') {
                inName = false;
            } else if (!inName) {
                inName = true;
                ++count;
            }
        }
        return count;
    }

    struct Element {
        QString name;
        QString styleKey;  // a text style: its name and attributes
    };

    // The styles closed by a block open again, each one more step.
    void Reopen() {
        if (closed_.isEmpty()) return;
        load.steps += static_cast<double>(closed_.size());
        for (qsizetype i = 0; i < closed_.size(); ++i) {
            ++open_[closedNames_[i]];
            stack_.push_back({closedNames_[i], closed_[i]});
        }
        load.deepest = std::max(load.deepest, static_cast<qsizetype>(stack_.size()));
        closed_.clear();
        closedNames_.clear();
        alike_.clear();
    }

    bool Within() const { return load.deepest <= kMaxOpenElements && load.steps <= kMaxParserSteps; }

    std::vector<Element> stack_;
    QHash<QString, int> open_;   // of the stack, by name
    QStringList closed_;         // styles closed by a block, to be opened again
    QStringList closedNames_;    // their names
    QHash<QString, int> alike_;  // of closed_, by name and attributes
};

}  // namespace

MarkupLoad LoadOfMarkup(const QString& html) {
    OpenElements elements;
    WalkMarkup(
        html,
        [&](QStringView name, bool closing, bool, QStringView attributes) {
            return closing ? elements.End(name) : elements.Start(name, attributes);
        },
        [&](QStringView text) { return elements.Text(text); });
    return elements.load;
}

bool TakesTheParserLong(const QString& html) {
    const MarkupLoad load = LoadOfMarkup(html);
    return load.deepest > kMaxOpenElements || load.steps > kMaxParserSteps;
}

}  // namespace PreviewPage
