/*
 * Table tests pin two text helpers: parseInt32 takes a signed decimal within 32 bits and refuses
 * blanks, hex and exponents, and trimControls cuts both ends but keeps inner blanks.
 */
#include "common/Numbers.h"

#include <gtest/gtest.h>

TEST(Numbers, DecimalInt32OnlyAndTrimOfControls) {
    struct Case { const char* text; std::optional<qint32> value; };
    const Case cases[] = {
        {"0", 0}, {"255", 255}, {"+7", 7}, {"-1", -1}, {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"0x10", std::nullopt}, {"$10", std::nullopt}, {"1e3", std::nullopt}, {"abc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(braxel::parseInt32(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_EQ(braxel::trimControls(QStringLiteral("\t  a b \r\n")), QStringLiteral("a b"));
    // U+00A0 must survive, so QString::trimmed, which counts it as white space, could not stand in
    // here.
    EXPECT_EQ(braxel::trimControls(QString::fromUtf16(u"\u00A0x\u00A0")), QString::fromUtf16(u"\u00A0x\u00A0"));
}
