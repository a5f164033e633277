/*
 * Keeps the table of window texts and fills it in layers: first the built-in defaults, then the
 * entries a language file replaces. Load_Language() finds the file, Read_Language_File() reads it,
 * decodeLanguageBytes() turns its bytes into text and applyLanguageText() stores the lines by
 * index. The table is global and stays empty until one of the load functions has run, so L() gives
 * empty texts before that. Entries a file leaves out keep their default.
 */
#include "lang/ULanguage.h"

#include "common/Numbers.h"
#include "common/Paths.h"
#include "lang/DefaultTexts.h"
#include "state/UComon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace ULanguage {

QStringList Lang_Strings;
qint32 Lang_Count = 0;

QString L(int n) { return n >= 0 && n < Lang_Strings.size() ? Lang_Strings[n] : QString(); }

void Load_Default_Language() {
    Lang_Strings.clear();
    Lang_Strings.reserve(700);
    // The defaults are decoded as Latin-1, one byte to a character, not as UTF-8.
    for (const char* t : braxel::kDefaultTexts) Lang_Strings << QString::fromLatin1(t);
    Lang_Count = 700;
}

namespace {
// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromCp1252(const QByteArray& b) {
    QString s;
    s.resize(b.size());
    for (qsizetype i = 0; i < b.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        // 0x80 becomes U+20AC through the table, while 0xE9 is outside the table's range and
        // becomes U+00E9 directly.
        s[i] = QChar(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
    }
    return s;
}
} // namespace

QString decodeLanguageBytes(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                         : QStringConverter::Utf16BE);
        return dec.decode(bytes.mid(2));
    }
    // Stateless makes a sequence cut off at the end count as an error. Bytes that end in a lone
    // 0xE9 are therefore read as Windows-1252.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return fromCp1252(bytes);
}

// Lines that do not fit the pattern are skipped one by one, so a bad line costs only its own
// entry.
void applyLanguageText(QStringList& table, qint32 count, const QString& text) {
    static const QString kComment = QStringLiteral("/#/");
    static const QChar kMark(0x00B6);
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos <= n) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\r' && text[end] != u'\n') ++end;
        const QString line = braxel::trimControls(text.mid(pos, end - pos));
        // CR LF counts as one line end; a lone CR or LF ends a line as well.
        if (end < n && text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ++end;
        pos = end + 1;

        if (!line.startsWith(QStringLiteral("STR"))) continue;
        // In "STR12 =Open" the "=" is at 6, so two characters from position 3 give 12. In
        // "STR12=Open" it is at 5, the 2 is taken for the separator and the index becomes 1.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        // The character just before "=" is a separator, never part of the index.
        const auto index = braxel::parseInt32(braxel::trimControls(line.mid(3, qMax<qsizetype>(0, eq - 4))));
        if (!index || *index < 0 || *index >= count || *index >= table.size()) continue;
        QString value = braxel::trimControls(line.mid(eq + 1));
        // An empty value keeps the default, and so does one that holds nothing but a comment.
        if (value.isEmpty()) continue;
        const qsizetype c = value.indexOf(kComment);
        if (c >= 0) {
            value = braxel::trimControls(value.left(c));
            if (value.isEmpty()) continue;
        }
        // The marks fence the text. Trimming is already done, so blanks between them survive, and
        // two marks in a row set an entry to an empty text.
        if (value.startsWith(kMark)) value.remove(0, 1);
        const qsizetype m = value.indexOf(kMark);
        if (m >= 0) value.truncate(m);
        table[*index] = value;
    }
}

bool Read_Language_File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // Checked before the table is touched, so a file that fails halfway changes no entry.
    if (file.error() != QFileDevice::NoError) return false;
    applyLanguageText(Lang_Strings, Lang_Count, decodeLanguageBytes(bytes));
    return true;
}

namespace {
// The language's file, found as the options dialog lists it: the name as it
// stands, else one that differs only in letter case (Deutsch.LNG copied from a
// system that does not tell them apart). Empty when there is none.
QString languageFile(const QString& name) {
    const QString wanted = name + QStringLiteral(".lng");
    const QString exact = braxel::joinPath(UComon::Language_Dir, wanted);
    if (QFileInfo::exists(exact)) return exact;
    // Sorted by name, so that the same file wins each time when several differ only in letter
    // case.
    const QFileInfoList all = QDir(UComon::Language_Dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& f : all)
        if (f.fileName().compare(wanted, Qt::CaseInsensitive) == 0) return f.filePath();
    return {};
}
} // namespace

void Load_Language() {
    Load_Default_Language();
    const QString file = languageFile(UComon::Language_Name);
    if (!file.isEmpty()) {
        if (!Read_Language_File(file)) Load_Default_Language();
        return;
    }
    // Only a missing file changes the name. One that exists but cannot be read leaves the name as
    // it is and shows the defaults.
    UComon::Language_Name = QStringLiteral("English");
    const QString english = languageFile(QStringLiteral("English"));
    if (!english.isEmpty() && !Read_Language_File(english)) Load_Default_Language();
}

} // namespace ULanguage
