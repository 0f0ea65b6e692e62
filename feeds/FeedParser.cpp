#include "feeds/FeedParser.h"

#include <cstring>

#include "core/mUtil.h"
#include "core/platform/Errors.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedDates.h"
#include "feeds/clsMD5.h"

namespace {

bool NameIs(const pugi::xml_node& node, const char* name) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// The element's text; most elements hold one text or CDATA node, read without copies.
QString TextOf(const pugi::xml_node& node) {
    const pugi::xml_node only = node.first_child();
    if (only && !only.next_sibling() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata)) {
        return QString::fromUtf8(only.value());
    }
    return platform::XmlNode(node).Text();
}

QString AttributeOf(const pugi::xml_node& node, const char* name, bool* present = nullptr) {
    const pugi::xml_attribute a = node.attribute(name);
    if (present) *present = static_cast<bool>(a);
    return QString::fromUtf8(a.value());
}

void SetDate(FeedItemRecord& item, const FeedDates::DateParts& date) {
    item.Day = date.Day;
    item.Month = date.Month;
    item.Year = date.Year;
    item.Time = date.Time;
}

// Link and identifier are set together. A link too long to digest keeps an empty
// identifier, like an item without a link: it is listed but cannot be found again.
void SetLink(FeedItemRecord& item, const QString& link, clsMD5& md5) {
    item.Link = link;
    try {
        item.Id = md5.GetMD5(link);
    } catch (const platform::VbError&) {
        item.Id.clear();
    }
}

FeedItemRecord ReadRssItem(const pugi::xml_node& element, clsMD5& md5) {
    FeedItemRecord item;
    // When a child occurs more than once, the last one wins.
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const char* name = c.name();
        if (std::strcmp(name, "title") == 0) {
            item.Title = TextOf(c);
        } else if (std::strcmp(name, "description") == 0) {
            item.Description = TextOf(c);
        } else if (std::strcmp(name, "link") == 0) {
            SetLink(item, TextOf(c), md5);
        } else if (std::strcmp(name, "pubDate") == 0) {
            SetDate(item, FeedDates::SplitRssDate(TextOf(c)));
        } else if (std::strcmp(name, "enclosure") == 0) {
            bool present = false;
            const QString url = AttributeOf(c, "url", &present);
            if (present) item.Media = url;
        }
    }
    return item;
}

bool IsAlternate(const pugi::xml_node& link) {
    const pugi::xml_attribute rel = link.attribute("rel");
    return !rel || QString::fromUtf8(rel.value()).trimmed().compare(QLatin1String("alternate"), Qt::CaseInsensitive) == 0;
}

FeedItemRecord ReadAtomEntry(const pugi::xml_node& element, clsMD5& md5) {
    FeedItemRecord item;
    pugi::xml_node alternate;     // the first link to the entry itself
    pugi::xml_node lastWithHref;  // else the last link that has an address
    bool hasPublished = false, hasUpdated = false, hasContent = false;
    QString published, updated, summary;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const char* name = c.name();
        if (std::strcmp(name, "title") == 0) {
            item.Title = TextOf(c);
        } else if (std::strcmp(name, "content") == 0) {
            item.Description = TextOf(c);
            hasContent = true;
        } else if (std::strcmp(name, "summary") == 0) {
            summary = TextOf(c);
        } else if (std::strcmp(name, "link") == 0) {
            if (!c.attribute("href")) continue;
            lastWithHref = c;
            if (!alternate && IsAlternate(c)) alternate = c;
        } else if (std::strcmp(name, "published") == 0) {
            published = TextOf(c);
            hasPublished = true;
        } else if (std::strcmp(name, "updated") == 0) {
            updated = TextOf(c);
            hasUpdated = true;
        }
    }
    // An entry without content shows its summary rather than nothing.
    if (!hasContent) item.Description = summary;
    const pugi::xml_node link = alternate ? alternate : lastWithHref;
    if (link) SetLink(item, AttributeOf(link, "href"), md5);
    // "updated" is required by ATOM 1.0; "published" is optional but preferred.
    if (hasPublished) SetDate(item, FeedDates::SplitAtomDate(published));
    else if (hasUpdated) SetDate(item, FeedDates::SplitAtomDate(updated));
    return item;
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
    clsMD5 md5;
    const char* itemName = rss ? "item" : "entry";
    qsizetype count = 0;
    for (pugi::xml_node c = container.Raw().first_child(); c; c = c.next_sibling()) count += NameIs(c, itemName);
    result.Items.reserve(count);
    for (pugi::xml_node c = container.Raw().first_child(); c; c = c.next_sibling()) {
        if (!NameIs(c, itemName)) continue;
        result.Items.append(rss ? ReadRssItem(c, md5) : ReadAtomEntry(c, md5));
    }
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
