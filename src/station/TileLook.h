#pragma once

#include "production/Station.h"

#include <QString>

// What a port's tile shows for its state: one large word with its own colour and
// symbol, read from two metres and told apart without colours; the reason in small
// text below. No widgets: the tile only draws it.
struct TileLook {
    QString symbol, word; // "✔", "OK"
    QString colour, ink;  // background and text, #rrggbb
    QString reason;       // small, below the word
    bool bar = false;     // a progress bar is shown
    int percent = 0;
    double bytesPerSecond = 0; // the run's average once it ended
};

TileLook tileLook(const production::StationPort::View& v);
