/*
 * Reads an XML document into m_doc, looks up single keys in it and offers helpers for writing one.
 * load passes the file's bytes to loadBytes; a key lookup goes through leafText to childElement.
 * Nodes handed out point into m_doc, so they must not be used after the next load.
 */
#include "XmlKeys.h"

#include <QDir>
#include <QFile>

#include <sstream>

namespace braxel {

bool XmlKeys::load(const QString& path) {
    QFile file(path);
    // A missing file is no error, and m_doc stays as it was.
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly))
        throw XmlError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    loadBytes(file.readAll(), path);
    return true;
}

void XmlKeys::loadBytes(const QByteArray& bytes, const QString& nameForErrors) {
    // Blanks that are an element's whole text are its value, as written.
    const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                           pugi::parse_pi | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    // load_buffer replaces the earlier document and copies the bytes, so the caller's buffer may
    // go afterwards.
    const pugi::xml_parse_result r = m_doc.load_buffer(bytes.constData(), size_t(bytes.size()), flags);
    if (!r) {
        // A failed parse can leave the nodes read so far; without the reset, keys could be read
        // from half a document.
        m_doc.reset();
        throw XmlError(QStringLiteral("%1: %2 (at byte %3)")
                           .arg(QDir::toNativeSeparators(nameForErrors), QString::fromUtf8(r.description()))
                           .arg(qlonglong(r.offset)));
    }
    // The parser takes a fragment; a document has exactly one root element.
    int elements = 0;
    // Only top-level elements count: a declaration, one root and a trailing comment give 1 and
    // pass.
    for (pugi::xml_node n = m_doc.first_child(); n; n = n.next_sibling())
        elements += n.type() == pugi::node_element;
    if (elements > 1) {
        m_doc.reset();
        throw XmlError(QStringLiteral("%1: more than one root element").arg(QDir::toNativeSeparators(nameForErrors)));
    }
}

pugi::xml_node XmlKeys::childElement(pugi::xml_node parent, const char* name) {
    // Elements only: a processing instruction of the same name is no key.
    pugi::xml_node n = parent.child(name);
    while (n && n.type() != pugi::node_element) n = n.next_sibling(name);
    return n;
}

std::optional<QString> XmlKeys::leafText(pugi::xml_node parent, const char* name) {
    if (!parent || parent.type() != pugi::node_element) return std::nullopt;
    // Only the first element of the name is tried; when it holds no single text, a later one is
    // not looked at.
    const pugi::xml_node element = childElement(parent, name);
    if (!element) return std::nullopt;
    const pugi::xml_node first = element.first_child();
    if (!first) return QString();
    // The parse keeps comments as nodes, so a text with a comment beside it has two children and
    // reads as missing.
    if (first.next_sibling()) return std::nullopt;
    if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) return std::nullopt;
    return QString::fromUtf8(first.value());
}

QByteArray saveRaw(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string s = out.str();
    return QByteArray(s.data(), qsizetype(s.size()));
}

pugi::xml_node appendLeaf(pugi::xml_node parent, const char* name, const QString& text) {
    pugi::xml_node n = parent.append_child(name);
    // An empty text leaves the element childless, which leafText reads back as an empty string.
    if (!text.isEmpty()) n.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
    return n;
}

} // namespace braxel
