#pragma once

// The record's SQL, shared by the store, the journals and the sender (this folder only).
#include "records/Records.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <functional>

namespace records {

extern std::atomic<int> g_connections; // numbers the connections' names

namespace sql {

// The journal's layout: 1 added uid's companions reason and stored, and the run
// and read-back file of each record; 2 the sums kept beside the rows (RecordSums.cpp);
// 3 the firmware file's size.
constexpr int Schema_Version = 3;

// One column of the record: its name, its type, where it is kept, whether the
// CSV and JSON show it, and how a DeviceRecord holds it.
struct Column {
    enum class Type { Key, Text, Integer, Real, Flag };
    enum class Scope {
        Shared,             // every store and every shared server
        Added,              // the journal, and a server whose table has it (added after the first columns)
        Journal,            // the local file only, added by the journal's layout
        Journal_From_Start, // the local file only, since the first layout
    };
    QString name;
    Type type;
    Scope scope;
    bool shown;
    std::function<QVariant(const DeviceRecord&)> get;
    std::function<void(DeviceRecord&, const QVariant&)> set;
    // The journal's layout that added it (0: there from the first). In the rows of
    // before, a later text reads `fallback`; a later number is NULL: unknown.
    int layout = 0;
    QString fallback;
};
const QList<Column>& allColumns();
QString columnDefinition(const Column& c, bool local);
// `added`: the Scope::Added columns a server's table has.
bool inTable(const Column& c, bool local, const QStringList& added);
QString columnList(bool local, const QStringList& added);
QStringList namesWhere(const std::function<bool(const Column&)>& take);
// The Scope::Added columns: what a server's table gains after its first columns.
QStringList addedNames();

QString errorText(const QSqlError& e);
// `error` from the query's error; false.
bool fail(QSqlQuery& q, QString* error);
// A new table: the journal's, or a server's with every column.
QString createTable(bool local);
// The columns a local file of `layout` gains, with their defaults.
QStringList addedColumns(int layout);
bool writeLocal(QSqlDatabase& db, const DeviceRecord& r, bool insert, QString* error);
bool insertServer(QSqlDatabase& db, const DeviceRecord& r, const QStringList& added, QSqlError* error);
// What a select names: the journal's columns, or a server's (with the added ones it has).
QString selectColumns(bool local, const QStringList& added);
// The columns of a journal of `layout`: one that was not upgraded (this user may not
// write it) is read as it is, what it lacks left as a DeviceRecord has it.
QString journalColumns(int layout);

// Reads rows of a query by the columns' names, whatever their order or number.
class RowReader {
public:
    RowReader(const QSqlQuery& q, bool local);
    DeviceRecord read(const QSqlQuery& q) const;

private:
    QList<int> m_at; // per allColumns(): the query's field, or -1
    bool m_local;
};
// `unchanging`: a store this user may not write that no program has open was
// opened as it stands on disk; good for one reading, checked with storeStamp().
bool openLocal(const QString& name, const QString& file, bool readOnly, QString* error, bool* unchanging = nullptr);
// The store's file and its companions as they are now (size and time of each).
QString storeStamp(const QString& file);
void closeConnection(const QString& name);

// The one list of the columns the filters choose by, time aside: the filter's field,
// the choices offered for it, and whether it picks rows by an exact value (the outcome
// has rules of its own). The filters' SQL, the sums of values, their triggers, the
// indexes and the choices all follow from it.
struct FilterColumn {
    const char* name;
    QString RecordFilter::*value;
    QStringList FilterChoices::*choices;
    bool exact;
};
inline const FilterColumn Filter_Columns[] = {
    {"port", &RecordFilter::port, &FilterChoices::ports, true},
    {"outcome", &RecordFilter::outcome, &FilterChoices::outcomes, false},
    {"label", &RecordFilter::label, &FilterChoices::labels, true},
    {"configuration", &RecordFilter::configuration, &FilterChoices::configurations, true},
};
QStringList filterColumnNames();
// "time, port, outcome, label, configuration": what a sum of the record is kept by.
QString summedColumns();

// A filter as SQL: " WHERE ..." (or nothing) and its values, bound in order.
struct Where {
    QString sql;
    QVariantList values;
    void bind(QSqlQuery& q) const;
};
Where whereOf(const RecordFilter& f, const QString& also = {});

// ---- the sums kept beside the record (RecordSums.cpp) ----
// Devices per UTC quarter-hour and outcome (record_sums), and the values of the
// filters per UTC day (record_values), kept by triggers of the records table: a
// year is read from them in a few thousand rows instead of every record.
// A stored time's quarter-hour ("2026-12-13T08:45") and day ("2026-12-13"), as SQL
// that both databases take and that fails on no text.
QString quarterOf(const QString& time);
QString dayOf(const QString& time);
// The journal: the sums' tables and triggers made and filled from the rows, in the
// caller's transaction.
bool keepSumsLocal(QSqlDatabase& db, QString* error);
// Indexes for the filters the sums do not answer (a port, a label, a configuration):
// a year of one of them is read from the index alone.
QStringList filterIndexes();
// A shared server: the sums and the filters' indexes, made by one client at a time
// in one transaction that must end within `budgetMs` (writers wait meanwhile).
// `tooLarge`: it did not, and will not sooner next time.
bool keepSumsOnServer(QSqlDatabase& db, int budgetMs, QString* why, bool* tooLarge);
// Whether the sums are kept there: their triggers are in place (they are made
// with the sums, in one transaction) and this user may read them.
bool sumsKept(QSqlDatabase& db, bool local);

} // namespace sql
} // namespace records
