/*
 * Checks the table of display texts that L() reads: its built-in entries, how lines of a language
 * file change it, how a file's bytes are decoded, and how a language is loaded by name. The table
 * and UComon::Language_Name are global and keep their values between calls, so tests that read the
 * table first reload the defaults or load a language. The loading test depends on its order of
 * steps, since files written early stay on disk for later loads.
 */
#include "helpers.h"
#include "lang/ULanguage.h"

#include <gtest/gtest.h>

using ULanguage::L;

TEST(Language, DefaultTableHasEveryTextInPlace) {
    ULanguage::Load_Default_Language();
    // Stops the test on a wrong size, because the reads below go up to entry 699.
    ASSERT_EQ(ULanguage::Lang_Strings.size(), 700);
    EXPECT_EQ(ULanguage::Lang_Count, 700);
    EXPECT_EQ(L(0), "Begin");
    EXPECT_EQ(L(9), "None Configuration Opened ");
    EXPECT_EQ(L(66), "Create the BACnet EDE File for Actual Configuration");
    EXPECT_EQ(L(67), " ");
    EXPECT_EQ(L(110), "Cancel the New Configuration");
    EXPECT_EQ(L(306), " / ");
    EXPECT_EQ(L(473), "Error Ethernet!! UDP Port must be between 0 and 65535 and different from 10000");
    EXPECT_EQ(L(637), "Error!!! Check the Ip Address");
    EXPECT_EQ(L(699), " ");
}

TEST(Language, LineRules) {
    struct Case { const char* line; int index; QString expected; };
    const QString mark = QString(QChar(0x00B6));
    // A text is cut at "/#/" and trimmed, while blanks before a closing ¶ are kept. If nothing is
    // left, as in "STR21 = /#/ note", the entry keeps its old text, but ¶¶ sets it to empty.
    const Case cases[] = {
        {"STR9 = \xC2\xB6No configuration \xC2\xB6", 9, QStringLiteral("No configuration ")},
        {"STR103 = OK /#/ button", 103, QStringLiteral("OK")},
        {"STR12= Info", 1, QStringLiteral("Info")},        // the character before "=" is the separator
        {"  \tSTR15 =   New  \t", 15, QStringLiteral("New")},
        {"STR700 = x", 699, QStringLiteral(" ")},           // out of range: ignored
        {"STR-1 = x", 0, QStringLiteral("Begin")},
        {"str5 = x", 5, QStringLiteral("Step 5")},          // case-sensitive key
        {"STR21 = /#/ note", 21, QStringLiteral("OPC UA Access")},
        {"STR9 = \xC2\xB6\xC2\xB6", 9, QString()},
        {"STR16 = ", 16, QStringLiteral("Open Configuration")},
        {"STR16 no equals", 16, QStringLiteral("Open Configuration")},
        {"STRx = y", 0, QStringLiteral("Begin")},
        {"STR 17 = Upd\xC2\xB6 tail", 17, QStringLiteral("Upd")},
        {"STR18 = a = b", 18, QStringLiteral("a = b")},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each case, so an expected built-in text shows that this very line was
        // ignored.
        ULanguage::Load_Default_Language();
        ULanguage::applyLanguageText(ULanguage::Lang_Strings, 700, QString::fromUtf8(c.line));
        EXPECT_EQ(ULanguage::Lang_Strings.size(), 700) << c.line;
        EXPECT_EQ(L(c.index), c.expected) << c.line;
    }
    // Later lines win; every line end style splits lines.
    ULanguage::Load_Default_Language();
    ULanguage::applyLanguageText(ULanguage::Lang_Strings, 700,
                                 QStringLiteral("STR0 = a\r\nSTR1 = b\rSTR2 = c\nSTR0 = d"));
    EXPECT_EQ(L(0), "d");
    EXPECT_EQ(L(1), "b");
    EXPECT_EQ(L(2), "c");
}

TEST(Language, DecodingByMarkThenUtf8ThenWindows1252) {
    const QString expected = QString::fromUtf8("Überprüfen € ¶");
    EXPECT_EQ(ULanguage::decodeLanguageBytes("\xEF\xBB\xBF" + expected.toUtf8()), expected);
    EXPECT_EQ(ULanguage::decodeLanguageBytes(expected.toUtf8()), expected);
    QByteArray le("\xFF\xFE");
    // Low byte first: € is 0x20AC and goes in as AC 20, while the loop for the other order gives
    // 20 AC.
    for (QChar ch : expected) le.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
    EXPECT_EQ(ULanguage::decodeLanguageBytes(le), expected);
    QByteArray be("\xFE\xFF");
    for (QChar ch : expected) be.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
    EXPECT_EQ(ULanguage::decodeLanguageBytes(be), expected);
    // 0xDC followed by "b" is not valid UTF-8, so the bytes are read as Windows-1252, where 0x80
    // is € and 0xB6 is ¶. The literal is split because "b" and "f" would otherwise count as hex
    // digits of the escapes.
    EXPECT_EQ(ULanguage::decodeLanguageBytes("\xDC" "berpr\xFC" "fen \x80 \xB6"), expected);
}

TEST(Language, LoadFallsBackToEnglishAndStartsFromDefaults) {
    TempHome home;
    UComon::Set_Folders(home.path());
    home.write("LANGUAGE/Italiano.lng", "STR15 = Nuova Configurazione\r\nSTR9 = \xC2\xB6Nessuna \xC2\xB6\r\n");
    UComon::Language_Name = "Italiano";
    ULanguage::Load_Language();
    EXPECT_EQ(UComon::Language_Name, "Italiano");
    EXPECT_EQ(L(15), "Nuova Configurazione");
    EXPECT_EQ(L(9), "Nessuna ");

    // An extension in other letters (copied from a system that does not tell them
    // apart) loads as it is listed.
    home.write("LANGUAGE/Deutsch.LNG", "STR15 = Neue Konfiguration");
    UComon::Language_Name = "Deutsch";
    ULanguage::Load_Language();
    EXPECT_EQ(UComon::Language_Name, "Deutsch");
    EXPECT_EQ(L(15), "Neue Konfiguration");

    // A missing language: English, and the name becomes "English"; nothing of the
    // earlier language stays behind.
    UComon::Language_Name = "Klingon";
    ULanguage::Load_Language();
    EXPECT_EQ(UComon::Language_Name, "English");
    // No English.lng has been written to the temporary folder yet, so this is the built-in text.
    EXPECT_EQ(L(15), "New Configuration");

    // English.lng may change the English texts too.
    home.write("LANGUAGE/English.lng", "STR15 = New Config");
    UComon::Language_Name = "Klingon";
    ULanguage::Load_Language();
    EXPECT_EQ(L(15), "New Config");

    // A file that cannot be read leaves the defaults.
    QDir().mkpath(home.file("LANGUAGE/Broken.lng"));
    UComon::Language_Name = "Broken";
    ULanguage::Load_Language();
    EXPECT_EQ(ULanguage::Lang_Strings.size(), 700);
    // Broken.lng is a directory, so it cannot be read as a file. English.lng still holds "New
    // Config", so this text shows that it was not used instead.
    EXPECT_EQ(L(15), "New Configuration");
}
