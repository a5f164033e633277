/*
 * Holds the language files in the source tree against the parser and the built-in texts. Each STR
 * line is first applied alone to a table of placeholders, and its number is collected to be
 * compared with the entries that windows show. Then the whole file goes over the defaults to check
 * blanks at the ends of texts, and English must leave the defaults unchanged.
 */
#include "lang/ULanguage.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <set>

// Every entry some window shows.
static std::set<int> usedEntries() {
    std::set<int> used;
    auto add = [&](int a, int b) {
        for (int i = a; i <= b; ++i) used.insert(i);
    };
    // Both ends of a range count, and gaps such as 21 and 25 are not required. An entry newly
    // shown by a window must be added here, or a file lacking it still passes.
    add(0, 20), add(22, 24), add(26, 26), add(100, 110), add(200, 207), add(300, 321), add(400, 467);
    add(473, 477), add(600, 606), add(609, 624), add(629, 637);
    return used;
}

TEST(LanguageFiles, EveryShippedFileSetsEveryShownTextAndNoLineIsLost) {
    for (const char* name : {"English", "Italiano", "Deutsch"}) {
        QFile f(QStringLiteral(BRAXEL_SOURCE_DIR "/data/LANGUAGE/%1.lng").arg(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QString text = ULanguage::decodeLanguageBytes(f.readAll());
        std::set<int> covered;
        // The blank before "=" is required because the parser drops that character: "STR12=" would
        // set entry 1.
        const QRegularExpression key("^STR(\\d+) =");
        for (const QString& raw : text.split(QRegularExpression("\r\n|\r|\n"))) {
            const QString line = raw.trimmed();
            if (!line.startsWith("STR")) continue;
            // Each line on its own must change exactly its entry.
            QStringList table(700, QStringLiteral("\x01"));
            ULanguage::applyLanguageText(table, 700, line);
            const auto m = key.match(line);
            ASSERT_TRUE(m.hasMatch()) << name << ": " << line.toStdString();
            const int index = m.captured(1).toInt();
            // With 700 placeholders at the start, 699 left means exactly one entry changed; an
            // ignored line would leave 700.
            EXPECT_EQ(table.count(QStringLiteral("\x01")), 699) << name << ": " << line.toStdString();
            EXPECT_NE(table[index], QStringLiteral("\x01")) << name << ": " << line.toStdString();
            covered.insert(index);
        }
        for (int i : usedEntries()) EXPECT_TRUE(covered.count(i)) << name << " lacks STR" << i;
        // Blanks at the ends of the texts that have them survive.
        ULanguage::Load_Default_Language();
        ULanguage::applyLanguageText(ULanguage::Lang_Strings, 700, text);
        for (int i : {9, 11, 304, 305})
            EXPECT_TRUE(ULanguage::L(i).endsWith(' ')) << name << " STR" << i;
        EXPECT_TRUE(ULanguage::L(317).startsWith(' ') && ULanguage::L(317).endsWith(' ')) << name;
    }
    // English.lng holds exactly the built-in texts.
    QFile f(BRAXEL_SOURCE_DIR "/data/LANGUAGE/English.lng");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ULanguage::Load_Default_Language();
    // Copied before the file is applied, since the next call changes Lang_Strings in place.
    const QStringList defaults = ULanguage::Lang_Strings;
    ULanguage::applyLanguageText(ULanguage::Lang_Strings, 700, ULanguage::decodeLanguageBytes(f.readAll()));
    EXPECT_EQ(ULanguage::Lang_Strings, defaults);
}
