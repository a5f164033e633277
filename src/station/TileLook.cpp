#include "station/TileLook.h"

#include <QCoreApplication>

namespace {

// The tiles' words in the chosen language (the translation files' context "TileTexts").
struct TileTexts {
    Q_DECLARE_TR_FUNCTIONS(TileTexts)
};

TileLook make(const char* symbol, QString word, const char* colour, const char* ink, QString reason = {}) {
    TileLook l;
    l.symbol = QString::fromUtf8(symbol);
    l.word = std::move(word);
    l.colour = QLatin1String(colour);
    l.ink = QLatin1String(ink);
    l.reason = std::move(reason);
    return l;
}

} // namespace

TileLook tileLook(const production::StationPort::View& v) {
    using State = production::StationPort::State;
    switch (v.state) {
    case State::Off:
        if (v.result == Outcome::In_Progress) return make("\u25A0", TileTexts::tr("NOT ARMED"), "#9e9e9e", "#000000");
        break; // the last device's result stays, marked as no longer watched
    case State::Checking:
        return make("\u25F7", TileTexts::tr("CHECKING"), "#cfd8dc", "#263238",
                    TileTexts::tr("Armed: looking whether a device is on the line. Connect the next once it says WAITING"));
    case State::NoSuchPort:
        return make("\u2205", TileTexts::tr("NO SUCH PORT"), "#455a64", "#ffffff", TileTexts::tr("No such port: is the name right, and the adapter plugged in?"));
    case State::Absent:
        return make("\u23CF", TileTexts::tr("ADAPTER GONE"), "#5d4037", "#ffffff", TileTexts::tr("The adapter was pulled: waiting for it to return"));
    case State::PortError: return make("\u2716", TileTexts::tr("PORT ERROR"), "#b71c1c", "#ffffff", v.reason);
    case State::Waiting: return make("\u2026", TileTexts::tr("WAITING"), "#e3f2fd", "#0d47a1", TileTexts::tr("Waiting for a device"));
    case State::Held:
        // Neither an empty socket nor a written device: a "one moment" finger and a
        // colour of its own (a symbol the common fonts have: the raised hand is in few).
        return make("\u261D", TileTexts::tr("HELD"), "#ffcc80", "#4e2600",
                    TileTexts::tr("Not written: it was on the line when the port was armed or its adapter came back. "
                                  "Unplug it, then connect the next"));
    case State::Writing: {
        // The figure and its sign stay together when a narrow tile breaks the word.
        QString word = TileTexts::tr("WRITING %1 %").arg(v.percent);
        word.replace(QStringLiteral(" %"), QStringLiteral("\u00A0%"));
        TileLook l = make("\u25B6", word, "#fdd835", "#000000", v.phase);
        l.bar = true;
        l.percent = v.percent;
        l.bytesPerSecond = v.bytesPerSecond;
        return l;
    }
    case State::Done: break;
    }
    // A result: the device's own words, and "unplug" only where a device was.
    const QString unplug = TileTexts::tr("Unplug the device.");
    TileLook l;
    switch (v.result) {
    case Outcome::OK: l = make("\u2714", TileTexts::tr("OK"), "#1e9e3a", "#ffffff", unplug); break;
    case Outcome::Protection: l = make("\u26A0", TileTexts::tr("PROTECTED"), "#6a1b9a", "#ffffff", v.reason + u'\n' + unplug); break;
    case Outcome::Unplugged: l = make("\u23CF", TileTexts::tr("UNPLUGGED"), "#e65100", "#ffffff", v.reason); break;
    case Outcome::Device_Not_Found: l = make("?", TileTexts::tr("NO REPLY"), "#546e7a", "#ffffff", v.reason); break;
    case Outcome::Cancelled: l = make("\u25A0", TileTexts::tr("CANCELLED"), "#757575", "#ffffff", v.reason + u'\n' + unplug); break;
    default:
        l = make("\u2716", TileTexts::tr("FAILED"), "#c62828", "#ffffff", v.outcome + QStringLiteral(": ") + v.reason + u'\n' + unplug);
        break;
    }
    // A device whose record could not be written is no good device, whatever it says.
    if (!v.ok && v.result == Outcome::OK) l = make("\u2716", TileTexts::tr("FAILED"), "#c62828", "#ffffff", v.reason + u'\n' + unplug);
    l.bytesPerSecond = v.averageBytesPerSecond;
    l.percent = v.ok ? 100 : 0;
    if (!v.watched) {
        // After Stop nothing looks at the line: the device may have left, or still be there.
        l.reason = TileTexts::tr("NOT WATCHED: the last device's result, kept since the line was disarmed. Set the "
                                 "device aside if it is still connected.") + u'\n' + l.reason;
    }
    return l;
}
