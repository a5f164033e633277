#include "station/StationTile.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QVBoxLayout>

StationTile::StationTile(const QString& port, const QString& adapter, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setMinimumSize(240, 150);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(8, 6, 8, 6);
    box->setSpacing(2);
    m_portName = port;
    m_port = new QLabel(port, this);
    QFont bold = m_port->font();
    bold.setBold(true);
    m_port->setFont(bold);
    m_port->setToolTip(port);
    m_adapter = new QLabel(adapter, this);
    m_word = new QLabel(this);
    m_word->setObjectName(QStringLiteral("result"));
    m_word->setAlignment(Qt::AlignCenter);
    QFont big = m_word->font();
    big.setBold(true);
    m_word->setFont(big);
    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("reason"));
    m_reason->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_reason->setWordWrap(true);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(10);
    m_figures = new QLabel(this);
    // Texts never widen a tile: the grid gives every tile the same room.
    for (QLabel* l : {m_port, m_adapter, m_word, m_reason, m_figures})
        l->setSizePolicy(QSizePolicy::Ignored, l->sizePolicy().verticalPolicy());
    box->addWidget(m_port);
    box->addWidget(m_adapter);
    box->addWidget(m_word, 3);
    box->addWidget(m_reason, 2);
    box->addWidget(m_bar);
    box->addWidget(m_figures);
}

QString StationTile::word() const { return m_word->text(); }

QString StationTile::reason() const { return m_reason->text(); }

void StationTile::setAdapter(const QString& adapter) {
    if (m_adapter->text() != adapter) m_adapter->setText(adapter);
}

void StationTile::setLook(const TileLook& look, qint64 elapsedMs) {
    // Only what changed is set again: sixteen idle tiles cost next to nothing.
    auto set = [](QLabel* l, const QString& text) {
        if (l->text() != text) l->setText(text);
    };
    const QString word = look.symbol + u' ' + look.word;
    if (m_word->text() != word) {
        m_word->setText(word);
        fitWord();
    }
    set(m_reason, look.reason);
    m_bar->setVisible(look.bar);
    if (look.bar && m_bar->value() != look.percent) m_bar->setValue(look.percent);
    const bool figures = look.bar || look.bytesPerSecond > 0;
    set(m_figures, figures ? tr("%1 B/s   %2 s").arg(qint64(look.bytesPerSecond)).arg(elapsedMs / 1000.0, 0, 'f', 1) : QString());
    const QString style = QStringLiteral("StationTile { background: %1; border: 1px solid #606060; border-radius: 6px; }"
                                         " QLabel { color: %2; background: transparent; }")
                              .arg(look.colour, look.ink);
    if (style != m_style) {
        m_style = style;
        setStyleSheet(style);
    }
}

void StationTile::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // The end of a long name tells adapters apart (serial numbers stand there).
    m_port->setText(QFontMetrics(m_port->font()).elidedText(m_portName, Qt::ElideLeft, std::max(40, width() - 20)));
    fitWord();
}

void StationTile::fitWord() {
    // A fifth of the tile's height where the word fits across; never under a sixth
    // while it fits at that size: a word too long for one line is broken between its
    // parts ("ADAPTER" / "GONE"), and a part too long for the tile's width at a sixth
    // ("PROTECTED" in a narrow tile) gets smaller still: a clipped word says nothing.
    QFont f = m_word->font();
    const int least = std::max(12, height() / 6), room = std::max(40, width() - 20);
    auto fits = [&](int px, const QString& text) {
        f.setPixelSize(px);
        return QFontMetrics(f).horizontalAdvance(text) <= room;
    };
    // Measured with its widest figures, so a counting percentage keeps one size.
    QString text = m_word->text();
    text.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("100"));
    int px = std::max(12, height() / 5);
    while (px > least && !fits(px, text)) --px;
    const bool wrap = !fits(px, text);
    if (wrap) {
        px = std::max(12, height() / 5);
        auto allFit = [&](int size) {
            for (const QString& part : text.split(u' ', Qt::SkipEmptyParts))
                if (!fits(size, part)) return false;
            return true;
        };
        while (px > Smallest_Px && !allFit(px)) --px;
    }
    f.setPixelSize(px);
    m_word->setWordWrap(wrap);
    if (m_word->font() != f) m_word->setFont(f);
}
