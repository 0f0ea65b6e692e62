#pragma once
// A small XML document object over pugixml, with the behaviour the program's file
// formats rely on: element and attribute order kept, names matched as written (prefix
// included, no namespace processing), whitespace-only text dropped on load (unless a
// text load asks to keep it), comments kept, no external entities ever loaded, and saves
// that replace the file atomically.
#include <QByteArray>
#include <QString>
#include <memory>
#include <pugixml.hpp>
#include <vector>

namespace platform {

// What a load does with text that is only blanks and line breaks. The program's own files
// are read by child position, so their layout must not become nodes: Drop. In a document
// whose text is content (a feed's XHTML, "<b>red</b> <i>dog</i>"), such text can be a
// word's only separator: Keep.
enum class BlankText { Drop, Keep };

class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(pugi::xml_node node) : node_(node) {}

    bool IsNull() const { return !node_; }
    explicit operator bool() const { return static_cast<bool>(node_); }
    bool IsElement() const { return node_.type() == pugi::node_element; }

    // Element name as written; "#text", "#cdata-section", "#comment" for other nodes.
    QString NodeName() const;
    // All descendant text and character data joined.
    QString Text() const;
    // Replaces the node's children with one text node.
    void SetText(const QString& text);

    XmlNode Parent() const;
    // Children of every kind, by position.
    int ChildCount() const;
    XmlNode Child(int index) const;
    std::vector<XmlNode> Children() const;
    // The first child element of that name, or a null node.
    XmlNode ChildElement(const QString& name) const;

    // Attributes by position.
    int AttributeCount() const;
    QString AttributeName(int index) const;
    QString AttributeValue(int index) const;
    // Attributes by name; a new attribute goes after the existing ones.
    QString Attribute(const QString& name) const;
    void SetAttribute(const QString& name, const QString& value);

    // Appends a child; a node that already has a parent is moved. Returns the child.
    XmlNode AppendChild(const XmlNode& child);
    bool RemoveChild(const XmlNode& child);

    // The first element matched by a path such as ".//rss/channel" (any descendant or
    // the node itself named "rss", then its child "channel"), or "a/b" (children).
    XmlNode SelectSingleNode(const QString& path) const;

    pugi::xml_node Raw() const { return node_; }
    bool operator==(const XmlNode& other) const { return node_ == other.node_; }

private:
    pugi::xml_node node_;
};

class XmlDocument {
public:
    XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    // Takes the other's document, whose nodes stay valid; the other is left empty.
    XmlDocument(XmlDocument&& other);

    // Loads a whole file or text; false when it is not well-formed XML (the document is
    // then empty and ParseError() says why).
    bool LoadFile(const QString& path);
    // The bytes of a whole file, read already (a LockedFile's), as LoadFile reads them.
    bool LoadBytes(const QByteArray& bytes);
    bool LoadXml(const QString& text, BlankText blanks = BlankText::Drop);
    QString ParseError() const { return error_; }

    // Writes the document, without a declaration, in UTF-8, replacing the file in one step.
    bool Save(const QString& path, QString* error = nullptr) const;
    // What Save writes, for a caller that replaces the file itself (a LockedFile).
    QByteArray Bytes() const;
    QString Xml() const;

    XmlNode DocumentElement() const;
    // A new element not yet placed in the document; append it somewhere to place it.
    XmlNode CreateElement(const QString& name);
    // Appends a top-level node (the root element of a new document).
    XmlNode AppendChild(const XmlNode& child);
    XmlNode SelectSingleNode(const QString& path) const;

private:
    pugi::xml_node Holder();
    void Reset();
    bool LoadBuffer(pugi::xml_encoding encoding, BlankText blanks);

    // The loaded bytes, parsed in place: the document's names and texts point into them,
    // so they live as long as the document (declared first, destroyed last).
    QByteArray buffer_;
    std::unique_ptr<pugi::xml_document> doc_;
    QString error_;
};

}  // namespace platform
