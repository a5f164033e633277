#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace braxel {

// A table of plain text for a terminal: each column as wide as its widest cell,
// narrowed to fit a width when it has to. No line is wider than the width, so a
// table redrawn in place never wraps.
struct TextColumn {
    // Middle keeps both ends, End the beginning. Names keeps the end of device
    // names (where serial numbers and port numbers stand) as long as the ends
    // still tell the column's names apart, else both ends.
    enum class Shorten { Middle, End, Names };
    QString header;
    bool right = false;   // numbers
    int shrinkTo = 0;     // 0: never narrowed; else the narrowest it may become
    Shorten shorten = Shorten::End;
    // At least this wide while there is room (a live table does not jump), and
    // narrowed below it only after every column has come down to its own.
    int minWidth = 0;
};

// `text` in at most `width` columns: cut in the middle or at the end, the cut
// shown by an ellipsis.
QString shortened(const QString& text, int width, TextColumn::Shorten how);
// `text` broken between words into lines of at most `width` columns, each after
// `indent`; a word longer than a line is broken over lines, nothing is lost.
QStringList wrapped(const QString& text, int width, const QString& indent);

// The header line and one line per row; `width` 0 means no limit.
QStringList renderTable(const QList<TextColumn>& columns, const QList<QStringList>& rows, int width);

} // namespace braxel
