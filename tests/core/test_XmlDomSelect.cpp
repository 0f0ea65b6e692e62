// Name paths (".//a/b", "a/b") are found by walking the tree; every answer must be the
// node the XPath engine gives for the same path.
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <pugixml.hpp>

#include "core/platform/XmlDom.h"

using platform::XmlDocument;
using platform::XmlNode;

namespace {

// What XPath answers from one node: ".//" reads as descendant-or-self.
pugi::xml_node ByXPath(const pugi::xml_node& from, const QString& path) {
    QString xpath = path;
    if (xpath.startsWith(QLatin1String(".//"))) xpath = QStringLiteral("descendant-or-self::") + xpath.mid(3);
    else if (xpath.startsWith(QLatin1String("//"))) xpath = QStringLiteral("descendant-or-self::") + xpath.mid(2);
    return pugi::xpath_query(xpath.toStdString().c_str()).evaluate_node(from).node();
}

// Where a node sits, for readable failures: "b@0.1.0".
QString Where(const pugi::xml_node& node) {
    if (!node) return QStringLiteral("null");
    QStringList steps;
    for (pugi::xml_node n = node; n.parent(); n = n.parent()) {
        int i = 0;
        for (pugi::xml_node c = n.parent().first_child(); c != n; c = c.next_sibling()) ++i;
        steps.prepend(QString::number(i));
    }
    return QString::fromUtf8(node.name()) + QLatin1Char('@') + steps.join(QLatin1Char('.'));
}

void ForEachNode(const pugi::xml_node& root, const std::function<void(const pugi::xml_node&)>& visit) {
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        visit(c);
        ForEachNode(c, visit);
    }
}

}  // namespace

TEST(XmlDomSelect, NamePathsFindWhatXPathFinds) {
    const char* const documents[] = {
        "<a><b/></a>",
        // The first match in document order lies inside an earlier "a" than the first
        // "a" that has a "b" child of its own.
        "<a><a><b id='inner'/></a><b id='outer'/></a>",
        "<a><c/><a><c><b/></c></a><b><c/></b></a>",
        "<x><a/><a><b/><b><c/></b></a><a><b><c id='2'/></b></a></x>",
        "<a><!--note--><?b x?>text<b>t</b><![CDATA[d]]><b/></a>",
        "<rss><channel><title>t</title></channel><channel/></rss>",
        "<x><rss><rss><channel/></rss></rss><rss><channel/></rss></x>",
        "<a:feed xmlns:a='urn:x'><feed><a:entry/></feed><entry/></a:feed>",
        "<itunes:a xmlns:itunes='urn:i'><itunes:a><b/></itunes:a></itunes:a>",
        "<text><node><div/></node><div><text/></div></text>",
        "<a><b><a><b><a><b/></a></b></a></b></a>",
    };
    // clang-format off
    const char* const paths[] = {
        ".//a",        ".//b",          ".//a/b",        ".//a/b/c",      "//a/b",        ".//b/a",
        ".//a/a",      ".//a/a/b",      ".//rss/channel", ".//channel",    ".//feed",      ".//a:feed",
        ".//a:entry",  ".//feed/a:entry", ".//itunes:a/b", ".//itunes:a/itunes:a", ".//text", ".//div/text",
        ".//node/div", "a",             "b",             "a/b",           "b/c",          "a/b/c",
        "a/a/b",       "c",             "rss/channel",   "channel/title", "text/div",     "a:feed/feed",
    };
    // clang-format on
    for (const char* xml : documents) {
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(QString::fromUtf8(xml))) << xml;
        const pugi::xml_node document = doc.DocumentElement().Raw().parent();
        for (const char* p : paths) {
            const QString path = QString::fromUtf8(p);
            // From the document.
            EXPECT_EQ(Where(doc.SelectSingleNode(path).Raw()), Where(ByXPath(document, path))) << xml << "  " << p;
            // From every node below it, text and comments included.
            ForEachNode(document, [&](const pugi::xml_node& from) {
                EXPECT_EQ(Where(XmlNode(from).SelectSingleNode(path).Raw()), Where(ByXPath(from, path)))
                    << xml << "  " << p << "  from " << Where(from).toStdString();
            });
        }
    }
}

TEST(XmlDomSelect, DocumentOrderAcrossNestedMatches) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a><a><b id='inner'/></a><b id='outer'/></a>"));
    EXPECT_EQ(doc.SelectSingleNode(".//a/b").Attribute("id"), "inner");
    // From the outer "a" as a relative path, only its own children count.
    EXPECT_EQ(doc.DocumentElement().SelectSingleNode("b").Attribute("id"), "outer");
    // The first "a" with a matching chain wins even when an earlier "a" lacks one.
    ASSERT_TRUE(doc.LoadXml("<r><a><c/></a><a><b><c id='2'/></b></a></r>"));
    EXPECT_EQ(doc.SelectSingleNode(".//a/b/c").Attribute("id"), "2");
    EXPECT_TRUE(doc.SelectSingleNode(".//r/b").IsNull());
}

TEST(XmlDomSelect, OtherPathsStillGoToXPath) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a><b n='1'/><b n='2'/><c:d xmlns:c='urn:c'/></a>"));
    EXPECT_EQ(doc.SelectSingleNode(".//b[2]").Attribute("n"), "2");
    EXPECT_EQ(doc.SelectSingleNode(".//a/*").Attribute("n"), "1");
    EXPECT_EQ(doc.SelectSingleNode(".//c:*").NodeName(), "c:d");
    EXPECT_EQ(doc.SelectSingleNode(".// a / b").Attribute("n"), "1");
    // Not a path at all: no node rather than an exception.
    EXPECT_TRUE(doc.SelectSingleNode(".//").IsNull());
    EXPECT_TRUE(doc.SelectSingleNode("").IsNull());
    EXPECT_TRUE(doc.SelectSingleNode(".//a[").IsNull());
}

TEST(XmlDomSelect, UnplacedElementsAreNeverFound) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<data><items/></data>"));
    doc.CreateElement("items").AppendChild(doc.CreateElement("item"));
    EXPECT_TRUE(doc.SelectSingleNode(".//items/item").IsNull());
    EXPECT_TRUE(doc.SelectSingleNode("items").IsNull());
    EXPECT_EQ(doc.SelectSingleNode(".//items").Parent().NodeName(), "data");
}
