#include "common/TextTable.h"

#include <QSet>

#include <algorithm>
#include <clocale>
#include <cstring>

namespace braxel {

namespace {
// The ellipsis a terminal can show: one column in UTF-8, else a tilde.
QString ellipsis() {
    static const QString e = [] {
        const char* lang = std::setlocale(LC_CTYPE, nullptr);
        const QByteArray env = qgetenv("LC_ALL") + qgetenv("LC_CTYPE") + qgetenv("LANG");
        const bool utf8 = (lang && (std::strstr(lang, "UTF-8") || std::strstr(lang, "utf8"))) ||
                          env.toLower().contains("utf-8") || env.toLower().contains("utf8");
        return utf8 ? QStringLiteral("\u2026") : QStringLiteral("~");
    }();
    return e;
}
} // namespace

QString shortened(const QString& text, int width, TextColumn::Shorten how) {
    if (text.size() <= width) return text;
    if (width <= 0) return {};
    if (width == 1) return ellipsis();
    const int keep = width - 1;
    if (how == TextColumn::Shorten::End) return text.left(keep) + ellipsis();
    if (how == TextColumn::Shorten::Names) return ellipsis() + text.right(keep);
    // The end of a device name tells devices apart more often than its beginning.
    const int head = keep / 2;
    return text.left(head) + ellipsis() + text.right(keep - head);
}

QStringList wrapped(const QString& text, int width, const QString& indent) {
    const int room = std::max(1, width - int(indent.size()));
    QStringList lines;
    QString line;
    for (QString word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > room) {
            lines << indent + line;
            line.clear();
        }
        // A word longer than a line (a device path) goes on over the next lines, whole.
        while (line.isEmpty() && word.size() > room) {
            lines << indent + word.left(room);
            word.remove(0, room);
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty() || lines.isEmpty()) lines << indent + line;
    return lines;
}

QStringList renderTable(const QList<TextColumn>& columns, const QList<QStringList>& rows, int width) {
    const int n = int(columns.size());
    QList<int> w(n);
    for (int c = 0; c < n; ++c) {
        w[c] = std::max(int(columns[c].header.size()), columns[c].minWidth);
        for (const QStringList& row : rows) w[c] = std::max(w[c], int(row.value(c).size()));
    }
    if (width > 0) {
        // Narrow the columns that may be narrowed, widest first, a column at a time:
        // first down to their comfortable width, then down to their narrowest.
        int total = n - 1;
        for (int c = 0; c < n; ++c) total += w[c];
        for (bool comfortable : {true, false}) {
            while (total > width) {
                int widest = -1;
                for (int c = 0; c < n; ++c) {
                    if (columns[c].shrinkTo <= 0) continue;
                    const int floor = std::max(columns[c].shrinkTo, comfortable ? columns[c].minWidth : 0);
                    if (w[c] > floor && (widest < 0 || w[c] > w[widest])) widest = c;
                }
                if (widest < 0) break;
                --w[widest];
                --total;
            }
        }
    }
    // A names column keeps the ends only while they tell its names apart.
    QList<TextColumn::Shorten> how(n);
    for (int c = 0; c < n; ++c) {
        how[c] = columns[c].shorten;
        if (how[c] != TextColumn::Shorten::Names) continue;
        QStringList shown;
        for (const QStringList& row : rows) shown << shortened(row.value(c), w[c], how[c]);
        if (QSet<QString>(shown.begin(), shown.end()).size() != shown.size()) how[c] = TextColumn::Shorten::Middle;
    }
    auto line = [&](const QStringList& cells, bool header) {
        QString out;
        for (int c = 0; c < n; ++c) {
            const QString cell = header ? shortened(cells.value(c), w[c], TextColumn::Shorten::End)
                                        : shortened(cells.value(c), w[c], how[c]);
            if (c) out += u' ';
            // The last column is not padded: no trailing blanks.
            out += columns[c].right ? cell.rightJustified(w[c]) : c == n - 1 ? cell : cell.leftJustified(w[c]);
        }
        // Still too wide (nothing left to narrow): the line is cut, never wrapped.
        return width > 0 ? out.left(width) : out;
    };
    QStringList header;
    for (const TextColumn& c : columns) header << c.header;
    QStringList lines{line(header, true)};
    for (const QStringList& row : rows) lines << line(row, false);
    return lines;
}

} // namespace braxel
