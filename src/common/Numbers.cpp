/*
 * Strict number reading and end trimming for text from files; parseInt32 refuses blanks, so a
 * caller that allows them runs trimControls first.
 */
#include "Numbers.h"

namespace braxel {

std::optional<qint32> parseInt32(const QString& text) {
    const qsizetype n = text.size();
    if (n == 0) return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == n) return std::nullopt;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Stopping here keeps a long digit string from overflowing value. 2147483648 still passes,
        // since -2147483648 is valid; without the minus the range check below refuses it.
        if (value > qint64(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<qint32>(value);
}

QString trimControls(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32) ++b;
    while (e > b && text[e - 1].unicode() <= 32) --e;
    return text.mid(b, e - b);
}

} // namespace braxel
