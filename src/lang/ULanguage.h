#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The indexed table of every text the configurator's windows show.
namespace ULanguage {

extern QStringList Lang_Strings;
extern qint32 Lang_Count;

// Entry n of the table (an empty text for an index the table does not hold).
QString L(int n);

void Load_Default_Language();
// Applies a language file to the table; false when it cannot be read (the table
// is then left as it was).
bool Read_Language_File(const QString& path);
// English defaults, then the file of Language_Name in Language_Dir, falling back
// to English (and Language_Name "English") when that file is missing.
void Load_Language();

// Text of a language file: UTF-8 / UTF-16 byte-order marks honoured; without
// one, UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString decodeLanguageBytes(const QByteArray& bytes);
// Applies the lines of a decoded language file to `table` (size `count`).
void applyLanguageText(QStringList& table, qint32 count, const QString& text);

} // namespace ULanguage
