#pragma once

#include "records/RecordTime.h"
#include "records/Records.h"
#include "records/Sender.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace records {

// How a server that was not read is named after its address: "refuses this station",
// "answered, but a right is missing", "cannot be reached".
QString unreached(Sender::Reach reach);

// Every record of `filter`, oldest first, as `braxel-cli records` lists them: with a
// shared server (`serverUrl`), the server's records and this station's that it does
// not hold; when it cannot be reached, refuses this station or its address is
// malformed, this station's journal, and `note` says so (a line each). A missing
// `file` is an empty journal. False with `error` when the journal cannot be read.
bool listRecords(const QString& file, const QString& serverUrl, const RecordFilter& filter, QList<DeviceRecord>* out,
                 QString* error, QString* note);

struct RecordSummary {
    QList<QuarterCount> quarters;            // oldest first, only quarters with records
    QList<QPair<QString, qint64>> failures;  // each failure outcome, most frequent first
    qint64 ok = 0, notOk = 0, running = 0;
};

// The record read a page at a time, every filter, count and sum done by the
// database: this station's journal, or the shared server when one is named.
// One connection, used by the thread that opened it.
class RecordView {
public:
    RecordView();
    ~RecordView();
    RecordView(const RecordView&) = delete;
    RecordView& operator=(const RecordView&) = delete;

    // With `serverUrl`, the shared server; when it cannot be reached or its address is
    // malformed, this station's journal, and source() says why.
    bool open(const QString& file, const QString& serverUrl, QString* error);
    // What is read, for a window to say in its own words.
    struct Source {
        bool server = false;  // the shared server, else this station's journal
        QString place;        // the server's address as shown (never a password), or the journal's file
        QString unreachable;  // a server named that did not answer: its address as shown
        QString why;          // and why not
        bool forbidden = false; // it answered, but this login lacks a right (`why` names it)
    };
    Source source() const;

    // Newest first: `limit` rows from `offset`, and how many the filter holds.
    bool page(const RecordFilter& filter, qint64 offset, int limit, QList<DeviceRecord>* rows, qint64* total,
              QString* error);
    bool summary(const RecordFilter& filter, RecordSummary* out, QString* error);
    bool choices(const RecordFilter& range, FilterChoices* out, QString* error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace records
