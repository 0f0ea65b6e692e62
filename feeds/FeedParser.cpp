#include "feeds/FeedParser.h"

#include <cstring>
#include <iterator>

#include "core/mUtil.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedDates.h"
#include "feeds/clsMD5.h"

namespace {

// Names are compared inline, terminator included: they are short and compared a few
// times for every element of the feed.
template <size_t N>
bool NameEquals(const char* name, const char (&literal)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (name[i] != literal[i]) return false;
    }
    return true;
}

// pugixml's node calls are not inlined, and a large feed makes hundreds of thousands of
// them; the walks below use as few as they can. type() of a null node is node_null,
// which stands for the test of the node itself.

// Calls visit(child, name) for each child element, in order.
template <typename Visit>
void ForEachChildElement(const pugi::xml_node& parent, Visit visit) {
    for (pugi::xml_node c = parent.first_child();; c = c.next_sibling()) {
        const pugi::xml_node_type type = c.type();
        if (type == pugi::node_null) return;
        if (type == pugi::node_element) visit(c, c.name());
    }
}

// The value of the element's only child when that child is text or CDATA, else null.
const char* OnlyTextValue(const pugi::xml_node& node) {
    const pugi::xml_node only = node.first_child();
    const pugi::xml_node_type type = only.type();
    if (type != pugi::node_pcdata && type != pugi::node_cdata) return nullptr;
    if (only.next_sibling().type() != pugi::node_null) return nullptr;
    return only.value();
}

// The element's text; most elements hold one text or CDATA node, read without copies.
QString TextOf(const pugi::xml_node& node) {
    if (const char* only = OnlyTextValue(node)) return QString::fromUtf8(only);
    return platform::XmlNode(node).Text();
}

QString AttributeOf(const pugi::xml_node& node, const char* name, bool* present = nullptr) {
    const pugi::xml_attribute a = node.attribute(name);
    if (present) *present = static_cast<bool>(a);
    return QString::fromUtf8(a.value());
}

// What one parse keeps from item to item.
struct ParseContext {
    FeedDates::DateTexts dateTexts;
    clsMD5::Batch digests;
};

void SetDate(FeedItemRecord& item, FeedDates::DateParts&& date) {
    item.Day = std::move(date.Day);
    item.Month = std::move(date.Month);
    item.Year = std::move(date.Year);
    item.Time = std::move(date.Time);
}

using DateReader = FeedDates::DateParts (*)(QStringView, FeedDates::DateTexts*);

// Reads the element's date with the given reader. A date is short and plain ASCII as a
// rule, so it is read from a buffer on the stack rather than from a new text.
void ReadDate(FeedItemRecord& item, const pugi::xml_node& node, ParseContext& context, DateReader read) {
    if (const char* value = OnlyTextValue(node)) {
        const size_t length = std::strlen(value);
        char16_t buffer[64];
        if (length <= std::size(buffer)) {
            unsigned char all = 0;
            for (size_t i = 0; i < length; ++i) {
                const auto c = static_cast<unsigned char>(value[i]);
                all |= c;
                buffer[i] = c;
            }
            if (all < 0x80) {
                SetDate(item, read(QStringView(buffer, static_cast<qsizetype>(length)), &context.dateTexts));
                return;
            }
        }
    }
    const QString text = TextOf(node);
    SetDate(item, read(QStringView(text), &context.dateTexts));
}

// The identifier is the digest of the item's link, the last one when there are several.
// A link too long to digest keeps an empty identifier, like an item without a link: it
// is listed but cannot be found again.
void DigestLink(FeedItemRecord& item, ParseContext& context) { context.digests.Add(item.Link, item.Id); }

void ReadRssItem(FeedItemRecord& item, const pugi::xml_node& element, ParseContext& context) {
    bool hasLink = false;
    // When a child occurs more than once, the last one wins.
    ForEachChildElement(element, [&](const pugi::xml_node& c, const char* name) {
        if (NameEquals(name, "title")) {
            item.Title = TextOf(c);
        } else if (NameEquals(name, "description")) {
            item.Description = TextOf(c);
        } else if (NameEquals(name, "link")) {
            item.Link = TextOf(c);
            hasLink = true;
        } else if (NameEquals(name, "pubDate")) {
            ReadDate(item, c, context, &FeedDates::SplitRssDate);
        } else if (NameEquals(name, "enclosure")) {
            bool present = false;
            const QString url = AttributeOf(c, "url", &present);
            if (present) item.Media = url;
        }
    });
    if (hasLink) DigestLink(item, context);
}

bool IsAlternate(const pugi::xml_node& link) {
    const pugi::xml_attribute rel = link.attribute("rel");
    return !rel || QString::fromUtf8(rel.value()).trimmed().compare(QLatin1String("alternate"), Qt::CaseInsensitive) == 0;
}

void ReadAtomEntry(FeedItemRecord& item, const pugi::xml_node& element, ParseContext& context) {
    pugi::xml_node alternate;     // the first link to the entry itself
    pugi::xml_node lastWithHref;  // else the last link that has an address
    pugi::xml_node published, updated;
    bool hasContent = false;
    QString summary;
    ForEachChildElement(element, [&](const pugi::xml_node& c, const char* name) {
        if (NameEquals(name, "title")) {
            item.Title = TextOf(c);
        } else if (NameEquals(name, "content")) {
            item.Description = TextOf(c);
            hasContent = true;
        } else if (NameEquals(name, "summary")) {
            summary = TextOf(c);
        } else if (NameEquals(name, "link")) {
            if (!c.attribute("href")) return;
            lastWithHref = c;
            if (!alternate && IsAlternate(c)) alternate = c;
        } else if (NameEquals(name, "published")) {
            published = c;
        } else if (NameEquals(name, "updated")) {
            updated = c;
        }
    });
    // An entry without content shows its summary rather than nothing.
    if (!hasContent) item.Description = summary;
    const pugi::xml_node link = alternate ? alternate : lastWithHref;
    if (link) {
        item.Link = AttributeOf(link, "href");
        DigestLink(item, context);
    }
    // "updated" is required by ATOM 1.0; "published" is optional but preferred.
    if (const pugi::xml_node date = published ? published : updated) {
        ReadDate(item, date, context, &FeedDates::SplitAtomDate);
    }
}

}  // namespace

ParseResult FeedParser::Parse(FeedParserKind parser, const QString& text) {
    ParseResult result;
    if (mUtil::IsEmpty(text)) {
        result.Failure = ParseFailure::EmptyData;
        return result;
    }
    platform::XmlDocument doc;
    if (!doc.LoadXml(text)) {
        result.Failure = ParseFailure::NotXml;
        return result;
    }
    const bool rss = parser == FeedParserKind::Rss;
    const platform::XmlNode container = doc.SelectSingleNode(rss ? QStringLiteral(".//rss/channel")
                                                                 : QStringLiteral(".//feed"));
    if (!container) {
        result.Failure = ParseFailure::WrongType;
        return result;
    }
    auto isItem = [rss](const char* name) { return rss ? NameEquals(name, "item") : NameEquals(name, "entry"); };
    qsizetype count = 0;
    ForEachChildElement(container.Raw(), [&](const pugi::xml_node&, const char* name) { count += isItem(name); });
    // Filled in place: a record is nine texts, better not moved. The list is not
    // resized again, so the places the digests go to hold.
    result.Items.resize(count);
    ParseContext context;
    FeedItemRecord* item = result.Items.data();
    ForEachChildElement(container.Raw(), [&](const pugi::xml_node& c, const char* name) {
        if (!isItem(name)) return;
        if (rss) ReadRssItem(*item++, c, context);
        else ReadAtomEntry(*item++, c, context);
    });
    context.digests.Finish();
    result.Ok = true;
    return result;
}

int FeedParser::ParseWith(FeedParserKind parser, const QString& text, QList<FeedItemRecord>& ParsedItems,
                          IFeedReporter& reporter) {
    ParsedItems.clear();
    ParseResult result = Parse(parser, text);
    if (!result.Ok) {
        reporter.ReportParseFailure(parser, result.Failure);
        return -1;
    }
    ParsedItems = std::move(result.Items);
    return static_cast<int>(ParsedItems.size());
}

int FeedParser::ParseRSS(const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter) {
    return ParseWith(FeedParserKind::Rss, text, ParsedItems, reporter);
}

int FeedParser::ParseATOM(const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter) {
    return ParseWith(FeedParserKind::Atom, text, ParsedItems, reporter);
}
