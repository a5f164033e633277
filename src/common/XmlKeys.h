#pragma once

#include <QString>

#include <optional>
#include <pugixml.hpp>
#include <stdexcept>

namespace braxel {

// A file that exists but is not a well-formed XML document, or cannot be read.
class XmlError : public std::runtime_error {
public:
    explicit XmlError(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

// Key-by-key reading of the program's XML files: the document's first top-level
// node is the root, whatever it is (a leading declaration, comment or processing
// instruction therefore hides every key), and each key is the text of the first
// child element of that name.
class XmlKeys {
public:
    // False when there is no file. Throws XmlError when the file cannot be read or
    // is not well-formed.
    bool load(const QString& path);
    // Parses bytes already in memory; throws XmlError when not well-formed.
    void loadBytes(const QByteArray& bytes, const QString& nameForErrors);

    pugi::xml_node root() const { return m_doc.first_child(); }

    // The first child element named `name` (other nodes of that name are passed over).
    static pugi::xml_node childElement(pugi::xml_node parent, const char* name);
    // Text of the child element `name` of `parent`: empty for an empty element,
    // nothing when the element is missing or does not hold a single text.
    static std::optional<QString> leafText(pugi::xml_node parent, const char* name);
    std::optional<QString> key(const char* name) const { return leafText(root(), name); }

private:
    pugi::xml_document m_doc;
};

// Raw serialisation without declaration or indentation, for the program's writers.
QByteArray saveRaw(const pugi::xml_document& doc);

// Adds <name>text</name> under parent.
pugi::xml_node appendLeaf(pugi::xml_node parent, const char* name, const QString& text);

} // namespace braxel
