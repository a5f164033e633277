#include "serflash/Outcome.h"

#include <type_traits>

namespace {

struct Entry {
    Outcome outcome;
    QString text;
};

// The one table: the outcomes a phase ends with take that phase's own text.
const QList<Entry>& table() {
    static const QList<Entry> t{
        {Outcome::OK, look(Init_Status::OK).text},
        {Outcome::Device_Not_Found, look(Init_Status::Device_Not_Found).text},
        {Outcome::Protection, look(Init_Status::Protection).text},
        {Outcome::Firmware_Not_Found, look(Firmware_Status::File_Not_Found).text},
        {Outcome::Project_Not_Found, look(Project_Status::File_Not_Found).text},
        {Outcome::Error, look(Firmware_Status::Error).text},
        {Outcome::Error_After_Read, look(Firmware_Status::Error_After_Read).text},
        {Outcome::Unplugged, QStringLiteral("Unplugged")},
        {Outcome::Cancelled, QStringLiteral("Cancelled")},
        {Outcome::Interrupted, QStringLiteral("Interrupted")},
        {Outcome::In_Progress, QStringLiteral("In progress")},
    };
    return t;
}

} // namespace

QString text(Outcome o) {
    for (const Entry& e : table())
        if (e.outcome == o) return e.text;
    return {};
}

const QList<Outcome>& allOutcomes() {
    static const QList<Outcome> all = [] {
        QList<Outcome> l;
        for (const Entry& e : table()) l << e.outcome;
        return l;
    }();
    return all;
}

Outcome outcomeOf(Init_Status s) {
    switch (s) {
    case Init_Status::OK: return Outcome::OK;
    case Init_Status::Device_Not_Found: return Outcome::Device_Not_Found;
    case Init_Status::Protection: return Outcome::Protection;
    case Init_Status::Waiting: break;
    }
    return Outcome::Error;
}

namespace {
template <typename Status> Outcome transferOutcome(Status s) {
    switch (s) {
    case Status::OK: return Outcome::OK;
    case Status::File_Not_Found: return std::is_same_v<Status, Firmware_Status> ? Outcome::Firmware_Not_Found : Outcome::Project_Not_Found;
    case Status::Error_After_Read: return Outcome::Error_After_Read;
    case Status::Protection: return Outcome::Protection;
    default: return Outcome::Error;
    }
}
} // namespace

Outcome outcomeOf(Firmware_Status s) { return transferOutcome(s); }
Outcome outcomeOf(Project_Status s) { return transferOutcome(s); }
