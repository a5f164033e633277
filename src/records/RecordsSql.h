#pragma once

// The record's SQL, shared by the store, the journals and the sender (this folder only).
#include "records/Records.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace records {

extern std::atomic<int> g_connections; // numbers the connections' names

namespace sql {

QString errorText(const QSqlError& e);
QString createTable(bool local);
bool writeLocal(QSqlDatabase& db, const DeviceRecord& r, bool insert, QString* error);
bool insertServer(QSqlDatabase& db, const DeviceRecord& r, bool withReason, QSqlError* error);
QString selectColumns(bool local);
// A journal's columns for fromRow(q, true); one of the layout before the journal
// columns (`layout` < 1) is read as it is.
QString journalColumns(int layout);
DeviceRecord fromRow(const QSqlQuery& q, bool local);
bool openLocal(const QString& name, const QString& file, bool readOnly, QString* error);
void closeConnection(const QString& name);

// A filter as SQL: " WHERE ..." (or nothing) and its values, bound in order.
struct Where {
    QString sql;
    QVariantList values;
    void bind(QSqlQuery& q) const;
};
Where whereOf(const RecordFilter& f, const QString& also = {});

} // namespace sql
} // namespace records
