#include "feeds/FeedParser.h"

#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "core/mUtil.h"
#include "core/platform/XmlDom.h"
#include "feeds/AwayWork.h"
#include "feeds/FeedDates.h"
#include "feeds/FeedText.h"
#include "feeds/ItemKey.h"
#include "feeds/SliceClock.h"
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

// What one parse keeps from item to item.
struct ParseContext {
    FeedDates::DateTexts dateTexts;
    clsMD5::Batch digests;
    QString feedUrl;
    pugi::xml_node container;
    std::optional<QString> containerBase;  // worked out at the first relative link
    // An item's text held elements: the document must be read again with its blank text,
    // which can be the only thing between two words ("<b>red</b> <i>dog</i>").
    bool markup = false;
};

bool IsBlankText(const pugi::xml_node& node) {
    if (node.type() != pugi::node_pcdata) return false;
    for (const char* c = node.value(); *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
    }
    return true;
}

// The element's text: its own and its descendants' text joined, markup removed. Blank
// text that only lays out its children (before the first one and after the last) is no
// part of it, so the text is the same whether or not the document kept blank text.
QString ContentText(const pugi::xml_node& node, ParseContext& context) {
    pugi::xml_node first = node.first_child();
    while (first && IsBlankText(first)) first = first.next_sibling();
    if (!first) return {};
    pugi::xml_node last = node.last_child();
    while (last != first && IsBlankText(last)) last = last.previous_sibling();
    QString text;
    for (pugi::xml_node c = first;; c = c.next_sibling()) {
        const pugi::xml_node_type type = c.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            text += QString::fromUtf8(c.value());
        } else if (type == pugi::node_element) {
            context.markup = true;
            text += platform::XmlNode(c).Text();
        }
        if (c == last) break;
    }
    return text;
}

// The element's text; most elements hold one text or CDATA node, read without copies.
QString TextOf(const pugi::xml_node& node, ParseContext& context) {
    if (const char* only = OnlyTextValue(node)) return QString::fromUtf8(only);
    return ContentText(node, context);
}

QString AttributeOf(const pugi::xml_node& node, const char* name) {
    return QString::fromUtf8(node.attribute(name).value());
}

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
    const QString text = TextOf(node, context);
    SetDate(item, read(QStringView(text), &context.dateTexts));
}

bool IsUndated(const FeedItemRecord& item) {
    return item.Day.isEmpty() && item.Month.isEmpty() && item.Year.isEmpty() && item.Time.isEmpty();
}

// The address a relative link of the node is resolved against: the feed's address,
// changed by every xml:base from the document element down to the node.
QString BaseOf(const pugi::xml_node& node, const QString& outer) {
    QString base = outer;
    std::vector<const char*> bases;
    for (pugi::xml_node n = node; n; n = n.parent()) {
        if (const pugi::xml_attribute a = n.attribute("xml:base")) bases.push_back(a.value());
    }
    for (auto it = bases.rbegin(); it != bases.rend(); ++it)
        base = FeedText::AbsoluteLink(QString::fromUtf8(*it), base);
    return base;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// True for an address that needs nothing done: a scheme, and no blank at its end. Most
// are, and are read without further work.
bool IsPlainAbsolute(const char* s, size_t length) {
    if (length == 0 || IsBlankByte(s[length - 1])) return false;
    if (length > 6 && std::memcmp(s, "http", 4) == 0 && (s[4] == ':' || (s[4] == 's' && s[5] == ':'))) return true;
    if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z'))) return false;
    const char* c = s + 1;
    while ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '+' || *c == '-' ||
           *c == '.') {
        ++c;
    }
    return *c == ':';
}

// A link or enclosure address of the element (a child of an item): trimmed, and made
// absolute when it is relative.
QString AddressOf(QString text, const pugi::xml_node& element, const pugi::xml_node& item, ParseContext& context) {
    text = FeedText::TrimBlanks(std::move(text));
    if (text.isEmpty() || FeedText::HasScheme(text)) return text;
    if (!context.containerBase) context.containerBase = BaseOf(context.container, context.feedUrl);
    QString base = *context.containerBase;
    for (const pugi::xml_node& n : {item, element}) {
        if (const pugi::xml_attribute a = n.attribute("xml:base"))
            base = FeedText::AbsoluteLink(QString::fromUtf8(a.value()), base);
    }
    return FeedText::AbsoluteLink(text, base);
}

QString AddressOf(const char* utf8, const pugi::xml_node& element, const pugi::xml_node& item, ParseContext& context) {
    const size_t length = std::strlen(utf8);
    const QByteArrayView bytes(utf8, static_cast<qsizetype>(length));
    if (IsPlainAbsolute(utf8, length)) return QString::fromUtf8(bytes);
    return AddressOf(QString::fromUtf8(bytes), element, item, context);
}

// The address written as the element's text.
QString AddressIn(const pugi::xml_node& element, const pugi::xml_node& item, ParseContext& context) {
    if (const char* only = OnlyTextValue(element)) return AddressOf(only, element, item, context);
    return AddressOf(ContentText(element, context), element, item, context);
}

// A title without the blanks around it; most have none.
void TrimTitle(QString& title) {
    const QStringView view(title);
    if (!view.isEmpty() && !FeedText::IsBlank(view.front()) && !FeedText::IsBlank(view.back())) return;
    title = FeedText::TrimBlanks(std::move(title));
}

// The identifier: the digest of the item's link; an item without a link has one made
// from its guid or its fields. A link too long to digest keeps an empty identifier: the
// item is listed but cannot be found again.
void SetIdentifier(FeedItemRecord& item, const QString& guid, ParseContext& context) {
    if (!item.Link.isEmpty()) {
        context.digests.Add(item.Link, item.Id);
        return;
    }
    item.Id = ItemKey::LinklessId(guid, item.Title, FeedDates::JoinIsoDate(item.Year, item.Month, item.Day, item.Time),
                                  item.Media, item.Description);
}

bool IsWebAddress(const QString& text) {
    return text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

// The children of an RSS item that are read. Every child of every item is looked up, so
// its first letter is looked at first.
enum class RssChild { Other, Title, Description, Link, PubDate, Enclosure, Guid, DcDate };

RssChild RssChildOf(const char* name) {
    switch (name[0]) {
    case 't': return NameEquals(name, "title") ? RssChild::Title : RssChild::Other;
    case 'd':
        if (NameEquals(name, "description")) return RssChild::Description;
        return NameEquals(name, "dc:date") ? RssChild::DcDate : RssChild::Other;
    case 'l': return NameEquals(name, "link") ? RssChild::Link : RssChild::Other;
    case 'p': return NameEquals(name, "pubDate") ? RssChild::PubDate : RssChild::Other;
    case 'e': return NameEquals(name, "enclosure") ? RssChild::Enclosure : RssChild::Other;
    case 'g': return NameEquals(name, "guid") ? RssChild::Guid : RssChild::Other;
    default: return RssChild::Other;
    }
}

void ReadRssItem(FeedItemRecord& item, const pugi::xml_node& element, ParseContext& context) {
    pugi::xml_node link, guid, dcDate;
    // When a child occurs more than once, the last one wins; of enclosures, the first.
    ForEachChildElement(element, [&](const pugi::xml_node& c, const char* name) {
        switch (RssChildOf(name)) {
        case RssChild::Title: item.Title = TextOf(c, context); break;
        case RssChild::Description: item.Description = TextOf(c, context); break;
        case RssChild::Link: link = c; break;
        case RssChild::PubDate: ReadDate(item, c, context, &FeedDates::SplitRssDate); break;
        case RssChild::Enclosure:
            if (item.Media.isEmpty()) item.Media = AddressOf(c.attribute("url").value(), c, element, context);
            break;
        case RssChild::Guid: guid = c; break;
        case RssChild::DcDate: dcDate = c; break;
        case RssChild::Other: break;
        }
    });
    TrimTitle(item.Title);
    // Without a readable pubDate, the Dublin Core date (ISO 8601).
    if (dcDate && IsUndated(item)) ReadDate(item, dcDate, context, &FeedDates::SplitAtomDate);
    if (link) item.Link = AddressIn(link, element, context);
    QString guidText;
    if (item.Link.isEmpty() && guid) {
        guidText = FeedText::TrimBlanks(TextOf(guid, context));
        // A guid is the item's address unless it says otherwise; only a web address is taken.
        if (IsWebAddress(guidText) &&
            AttributeOf(guid, "isPermaLink").trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0) {
            item.Link = guidText;
        }
    }
    SetIdentifier(item, guidText, context);
}

bool IsAlternate(const pugi::xml_node& link) {
    const pugi::xml_attribute rel = link.attribute("rel");
    return !rel ||
           QString::fromUtf8(rel.value()).trimmed().compare(QLatin1String("alternate"), Qt::CaseInsensitive) == 0;
}

void ReadAtomEntry(FeedItemRecord& item, const pugi::xml_node& element, ParseContext& context) {
    pugi::xml_node alternate;     // the first link to the entry itself
    pugi::xml_node lastWithHref;  // else the last link that has an address
    pugi::xml_node published, updated, id;
    bool hasContent = false;
    QString summary;
    ForEachChildElement(element, [&](const pugi::xml_node& c, const char* name) {
        if (NameEquals(name, "title")) {
            item.Title = TextOf(c, context);
        } else if (NameEquals(name, "content")) {
            item.Description = TextOf(c, context);
            hasContent = true;
        } else if (NameEquals(name, "summary")) {
            summary = TextOf(c, context);
        } else if (NameEquals(name, "link")) {
            if (!c.attribute("href")) return;
            lastWithHref = c;
            if (!alternate && IsAlternate(c)) alternate = c;
        } else if (NameEquals(name, "published")) {
            published = c;
        } else if (NameEquals(name, "updated")) {
            updated = c;
        } else if (NameEquals(name, "id")) {
            id = c;
        }
    });
    TrimTitle(item.Title);
    // An entry without content shows its summary rather than nothing.
    if (!hasContent) item.Description = summary;
    if (const pugi::xml_node link = alternate ? alternate : lastWithHref) {
        item.Link = AddressOf(link.attribute("href").value(), link, element, context);
    }
    // "updated" is required by ATOM 1.0; "published" is optional but preferred.
    if (const pugi::xml_node date = published ? published : updated) {
        ReadDate(item, date, context, &FeedDates::SplitAtomDate);
    }
    SetIdentifier(item, item.Link.isEmpty() && id ? FeedText::TrimBlanks(TextOf(id, context)) : QString(), context);
}

// How a reading of the items ended.
enum class ReadEnd { Done, DoneWithMarkup, Stopped };

// Reads the items of the container into items; DoneWithMarkup when an item's text held
// elements. pause, when given, runs between slices of items.
ReadEnd ReadItems(const pugi::xml_node& container, bool rss, const QString& feedUrl, QList<FeedItemRecord>& items,
                  const std::function<bool()>& pause) {
    auto isItem = [rss](const char* name) { return rss ? NameEquals(name, "item") : NameEquals(name, "entry"); };
    qsizetype count = 0;
    ForEachChildElement(container, [&](const pugi::xml_node&, const char* name) { count += isItem(name); });
    // Filled in place: a record is nine texts, better not moved. The list is not
    // resized again, so the places the digests go to hold.
    items = QList<FeedItemRecord>(count);
    ParseContext context;
    context.feedUrl = feedUrl;
    context.container = container;
    FeedItemRecord* item = items.data();
    SliceClock clock;
    bool stopped = false;
    ForEachChildElement(container, [&](const pugi::xml_node& c, const char* name) {
        if (stopped || !isItem(name)) return;
        if (rss) ReadRssItem(*item++, c, context);
        else ReadAtomEntry(*item++, c, context);
        stopped = !clock.Step(pause);
    });
    context.digests.Finish();
    if (stopped) {
        items.clear();
        return ReadEnd::Stopped;
    }
    return context.markup ? ReadEnd::DoneWithMarkup : ReadEnd::Done;
}

}  // namespace

ParseResult FeedParser::Parse(FeedParserKind parser, const QString& text, const QString& baseUrl,
                              const std::function<bool()>& pause) {
    ParseResult result;
    if (mUtil::IsEmpty(text)) {
        result.Failure = ParseFailure::EmptyData;
        return result;
    }
    const bool rss = parser == FeedParserKind::Rss;
    const QString path = rss ? QStringLiteral(".//rss/channel") : QStringLiteral(".//feed");
    platform::XmlDocument doc;
    // A large document is read into its tree away from this thread, which pauses meanwhile
    // (the text read is a copy of its own).
    const auto load = [&](platform::BlankText blanks) {
        return AwayWork::Run([&doc, text, blanks] { return doc.LoadXml(text, blanks); }, pause,
                             text.size() > AwayWork::kLargeBytes);
    };
    if (!load(platform::BlankText::Drop)) {
        result.Failure = ParseFailure::NotXml;
        return result;
    }
    const platform::XmlNode container = doc.SelectSingleNode(path);
    if (!container) {
        result.Failure = ParseFailure::WrongType;
        return result;
    }
    // Blank text is dropped on the first reading, which is the faster one; a document in
    // which an item's text holds markup is read again keeping it.
    ReadEnd end = ReadItems(container.Raw(), rss, baseUrl, result.Items, pause);
    if (end == ReadEnd::DoneWithMarkup && load(platform::BlankText::Keep)) {
        if (const platform::XmlNode again = doc.SelectSingleNode(path)) {
            end = ReadItems(again.Raw(), rss, baseUrl, result.Items, pause);
        }
    }
    result.Stopped = end == ReadEnd::Stopped;
    result.Ok = !result.Stopped;
    return result;
}

int FeedParser::ParseWith(FeedParserKind parser, const QString& text, QList<FeedItemRecord>& ParsedItems,
                          IFeedReporter& reporter, const QString& baseUrl, const std::function<bool()>& pause) {
    ParsedItems.clear();
    ParseResult result = Parse(parser, text, baseUrl, pause);
    if (result.Stopped) return 0;
    if (!result.Ok) {
        reporter.ReportParseFailure(parser, result.Failure);
        return -1;
    }
    ParsedItems = std::move(result.Items);
    return static_cast<int>(ParsedItems.size());
}

int FeedParser::ParseRSS(const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter,
                         const QString& baseUrl) {
    return ParseWith(FeedParserKind::Rss, text, ParsedItems, reporter, baseUrl);
}

int FeedParser::ParseATOM(const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter,
                          const QString& baseUrl) {
    return ParseWith(FeedParserKind::Atom, text, ParsedItems, reporter, baseUrl);
}
