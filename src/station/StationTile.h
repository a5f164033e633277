#pragma once

#include "station/TileLook.h"

#include <QFrame>

class QLabel;
class QProgressBar;

// One port's tile: its name and adapter at the top, the state's word as large as
// the tile allows, the reason below it, and while a device is written its progress.
class StationTile : public QFrame {
    Q_OBJECT
public:
    StationTile(const QString& port, const QString& adapter, QWidget* parent);
    void setLook(const TileLook& look, qint64 elapsedMs);
    void setAdapter(const QString& adapter);
    QString word() const;
    QString reason() const;
    // The smallest size the word takes before a part of it would be cut.
    static constexpr int Smallest_Px = 9;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitWord();
    QLabel *m_port, *m_adapter, *m_word, *m_reason, *m_figures;
    QProgressBar* m_bar;
    QString m_style, m_portName;
};
