#pragma once

#include <QList>
#include <QString>

// What a configuration's ParGen.xml holds that the communication dialog does not
// offer, and what the device image compiled from it holds instead. The compiler
// maps such values onto defaults without a word; these lines say it.
namespace ValueCheck {

struct Finding {
    QString line;        // "KEY = "value": ...; bank2.bin holds ..."
    bool serial = false; // about one of the eight serial keys (or all of them)
};

struct Result {
    bool present = false; // false: no ParGen.xml, the built-in defaults are compiled
    QList<Finding> findings;
    bool serialFindings() const;
};

// Throws braxel::XmlError when the file exists but is not well-formed.
Result check(const QString& parGenFile);

inline const QString Missing_Line = QStringLiteral("no ParGen.xml: built-in defaults");

} // namespace ValueCheck
