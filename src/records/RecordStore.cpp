// The store: the journal's file opened, made or upgraded, its dead runs completed,
// and listed.
#include "records/Records.h"

#include "records/RecordsSql.h"

#include "common/Access.h"
#include "common/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

namespace records {

using namespace sql;

struct RecordStore::Impl {
    QString localName;
    bool server = false;
    ServerAddress address;
    QString file;
    int interrupted = 0;
    QStringList leftAsTheyAre; // uids of rows whose run is none of ours
    int layout = 1; // of the local file
    bool asItStands = false; // opened as it stands on disk (see openLocal)
    QString stamp;           // storeStamp() when it was opened

    QSqlDatabase local() const { return QSqlDatabase::database(localName, false); }
};

namespace {

// Why the journal cannot be written, said as the system says it (SQLite says only
// "unable to open database file"); empty when nothing stands in the way.
QString cannotBeWritten(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath(), shown = QDir::toNativeSeparators(folder);
    QString why;
    if (braxel::folderAccess(folder, &why) == braxel::Access::Denied) return QStringLiteral("its folder %1 cannot be read (%2)").arg(shown, why);
    // Beside the file SQLite makes its write-ahead log and its index.
    if (why = braxel::folderNotWritable(folder); !why.isEmpty()) return QStringLiteral("its folder %1 cannot be written (%2)").arg(shown, why);
    if (braxel::fileAccess(file, &why) == braxel::Access::Denied) return QStringLiteral("cannot be read (%1)").arg(why);
    if (QFileInfo::exists(file) && !QFileInfo(file).isWritable()) return QStringLiteral("cannot be written (permission denied)");
    return {};
}

} // namespace

RecordStore::RecordStore() : d(std::make_unique<Impl>()) {
    const int n = ++g_connections;
    d->localName = QStringLiteral("braxel-records-%1").arg(n);
}

RecordStore::~RecordStore() {
    closeConnection(d->localName);
}

void RecordStore::close() { closeConnection(d->localName); }

bool RecordStore::readAsItStands() const { return d->asItStands; }
QString RecordStore::openedStamp() const { return d->stamp; }

bool RecordStore::open(const QString& sqliteFile, const QString& serverUrl, QString* error, Mode mode) {
    if (!serverUrl.isEmpty()) {
        if (!ServerAddress::parse(serverUrl, &d->address, error)) return false;
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            if (error) *error = QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)");
            return false;
        }
        d->server = true;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        if (error) *error = QStringLiteral("the SQLite driver of Qt is not installed (libqt6sql6-sqlite)");
        return false;
    }
    d->file = sqliteFile;
    QString why;
    auto failed = [&](const QString& what) {
        if (error) *error = QStringLiteral("records file %1: %2").arg(QDir::toNativeSeparators(sqliteFile), what.trimmed());
        closeConnection(d->localName);
        return false;
    };
    const bool writable = !QFileInfo::exists(sqliteFile) ||
                          (QFileInfo(sqliteFile).isWritable() && QFileInfo(QFileInfo(sqliteFile).path()).isWritable());
    if (mode == Mode::Read) {
        // Listing creates nothing, and a store that may not be written is still read.
        if (braxel::fileAccess(sqliteFile, &why) == braxel::Access::Denied)
            return failed(QStringLiteral("cannot be read (%1)").arg(why));
        if (!QFileInfo(sqliteFile).isFile()) return failed(QStringLiteral("there is no such file"));
        auto opened = [&](bool readOnly) {
            // Taken before: what the opening itself may leave (an empty WAL index) is no change.
            d->stamp = storeStamp(sqliteFile);
            if (!openLocal(d->localName, sqliteFile, readOnly, &why, &d->asItStands)) return false;
            QSqlQuery q(d->local());
            if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) return why = errorText(q.lastError()), false;
            d->layout = q.value(0).toInt();
            q.finish();
            if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM records")) || !q.next()) return why = errorText(q.lastError()), false;
            return true;
        };
        if (!opened(!writable)) {
            // A store this user may write that cannot be written now (a full disk: SQLite
            // cannot make the WAL index a writer's connection needs) is read as a reader
            // that may not write reads it: reading needs no space.
            closeConnection(d->localName);
            const QString first = why;
            if (!writable || !opened(true)) return failed(first);
            return true; // the runs that died are completed by the next that may write
        }
        // Where it may be written, the runs that died are completed first; a store that
        // is busy or damaged is still listed as it stands.
        if (writable && prepareForWriting(sqliteFile, &why)) d->interrupted = completeInterrupted(d->local(), sqliteFile);
        return true;
    }
    if (const QString denied = cannotBeWritten(sqliteFile); !denied.isEmpty()) return failed(denied);
    if (!openLocal(d->localName, sqliteFile, false, &why) || !prepareForWriting(sqliteFile, &why)) return failed(why);
    d->interrupted = completeInterrupted(d->local(), sqliteFile);
    return true;
}

bool RecordStore::prepareForWriting(const QString& sqliteFile, QString* error) {
    Q_UNUSED(sqliteFile);
    QSqlDatabase db = d->local();
    QSqlQuery q(db);
    auto failed = [&](const QString& what) {
        if (error) *error = what;
        return false;
    };
    // Another program making or upgrading the same store holds it for a moment: the
    // switch of journal mode (which takes the file alone) and the first write wait for
    // it, as its other statements do, instead of failing at once.
    auto execWaiting = [&](const QString& sql) {
        QElapsedTimer waited;
        waited.start();
        while (true) {
            if (q.exec(sql)) return true;
            const QString code = q.lastError().nativeErrorCode();
            if ((code != QStringLiteral("5") && code != QStringLiteral("6")) || waited.elapsed() > 5000) return false;
            q.finish();
            QThread::msleep(20);
        }
    };
    if (!execWaiting(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) return failed(errorText(q.lastError()));
    if (q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        return failed(QStringLiteral("cannot be written (journal mode %1)").arg(q.value(0).toString()));
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != QStringLiteral("ok"))
        return failed(QStringLiteral("damaged (%1)").arg(q.lastError().isValid() ? errorText(q.lastError()) : q.value(0).toString()));
    q.finish();
    // Found out now, not after the first device: can we write? And the layout, made
    // or upgraded in the same transaction, so that two programs never both upgrade.
    if (!execWaiting(QStringLiteral("BEGIN IMMEDIATE"))) return failed(errorText(q.lastError()));
    auto rollback = [&](const QString& what) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return failed(what);
    };
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) return rollback(errorText(q.lastError()));
    const int version = q.value(0).toInt();
    q.finish();
    if (version > Schema_Version)
        return rollback(QStringLiteral("written by a newer version of this program (layout %1)").arg(version));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'records'")) || !q.next())
        return rollback(errorText(q.lastError()));
    const bool exists = q.value(0).toInt() > 0;
    q.finish();
    if (!exists) {
        if (!q.exec(createTable(true))) return rollback(errorText(q.lastError()));
    } else {
        // An older layout: every row kept, the columns added since added (the journal
        // of layout 0 was the record before the journal).
        for (const QString& column : addedColumns(version))
            if (!q.exec(QStringLiteral("ALTER TABLE records ADD COLUMN ") + column))
                return rollback(errorText(q.lastError()));
    }
    // Every reader filters by time first: a year of records stays quick to page.
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_time ON records (time)")))
        return rollback(errorText(q.lastError()));
    // The sums beside the rows, and indexes for the filters they do not answer.
    QString why;
    if (version < 2 && !keepSumsLocal(db, &why)) return rollback(why);
    for (const QString& index : filterIndexes())
        if (version < 2 && !q.exec(index)) return rollback(errorText(q.lastError()));
    if (version != Schema_Version && !q.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema_Version)))
        return rollback(errorText(q.lastError()));
    if (!q.exec(QStringLiteral("COMMIT"))) return rollback(errorText(q.lastError()));
    d->layout = Schema_Version;
    return true;
}

bool isRunId(const QString& run) {
    // What RunLock::acquire makes, exactly: a lock path is built from it.
    const QUuid id = QUuid::fromString(run);
    return !id.isNull() && id.toString(QUuid::WithoutBraces) == run;
}

bool isOwnReadBack(const QString& file, const QString& programFolder) {
    // Only the names the sequence makes, in the folders where it makes them: the
    // firmware's read-back beside MASTER's files, the image's in a configuration's bin.
    static const QRegularExpression firmware(QStringLiteral("^USB\\d+(-[0-9A-Za-z-]+)?\\.b79$"));
    static const QRegularExpression image(QStringLiteral("^bank2\\.binParGen_\\d+(-[0-9A-Za-z-]+)?\\.b79$"));
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isAbsolute() || programFolder.isEmpty()) return false;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QDir home(programFolder);
    if (firmware.match(info.fileName()).hasMatch())
        return !folder.isEmpty() && folder == QFileInfo(home.filePath(QStringLiteral("MASTER"))).canonicalFilePath();
    if (image.match(info.fileName()).hasMatch()) {
        const QFileInfo bin(folder);
        return !folder.isEmpty() && bin.fileName() == QStringLiteral("bin") &&
               QFileInfo(QFileInfo(bin.absolutePath()).absolutePath()).canonicalFilePath() ==
                   QFileInfo(home.filePath(QStringLiteral("PROJECTS"))).canonicalFilePath();
    }
    return false;
}

int RecordStore::completeInterrupted(QSqlDatabase db, const QString& storeFile) {
    // Runs of this station with records still running; the process of each either
    // holds its lock or is gone. The rows are data other users of a shared folder
    // write: a run that is not a run id of ours is left as it is, and said.
    QStringList runs;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT DISTINCT run FROM records WHERE outcome = ? AND station = ?"));
        q.addBindValue(text(Outcome::In_Progress));
        q.addBindValue(stationName());
        if (q.exec())
            while (q.next()) runs << q.value(0).toString();
    }
    // One column of the rows of `run` that still run on this station.
    auto ofRun = [&db](const char* column, const QString& run) {
        QStringList values;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM records WHERE run = ? AND outcome = ? AND station = ?").arg(QLatin1String(column)));
        q.addBindValue(run);
        q.addBindValue(text(Outcome::In_Progress));
        q.addBindValue(stationName());
        if (q.exec())
            while (q.next()) values << q.value(0).toString();
        return values;
    };
    int completed = 0;
    for (const QString& run : runs) {
        if (!isRunId(run)) {
            d->leftAsTheyAre << ofRun("uid", run);
            continue;
        }
        braxel::FileLock lock;
        if (!lock.tryLock(runLockFile(storeFile, run))) continue; // alive
        const QStringList readbacks = ofRun("readback", run);
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE records SET outcome = ?, readback = '',"
                                 " reason = CASE WHEN reason = '' THEN ? ELSE reason || '; ' || ? END"
                                 " WHERE run = ? AND outcome = ? AND station = ?"));
        const QString why = QStringLiteral("the program writing it stopped before the device ended (killed, crashed "
                                           "or the power failed)");
        u.addBindValue(text(Outcome::Interrupted));
        u.addBindValue(why);
        u.addBindValue(why);
        u.addBindValue(run);
        u.addBindValue(text(Outcome::In_Progress));
        u.addBindValue(stationName());
        if (!u.exec()) continue;
        completed += u.numRowsAffected();
        for (const QString& f : readbacks)
            if (isOwnReadBack(f, braxel::programFolder())) QFile::remove(f);
        lock.release(true);
    }
    return completed;
}

bool RecordStore::hasServer() const { return d->server; }
const ServerAddress& RecordStore::address() const { return d->address; }
QString RecordStore::file() const { return d->file; }
int RecordStore::interruptedOnOpen() const { return d->interrupted; }
QStringList RecordStore::leftAsTheyAre() const { return d->leftAsTheyAre; }

bool RecordStore::list(const RecordFilter& filter, QList<DeviceRecord>* out, QString* error) {
    QSqlDatabase db = d->local();
    QSqlQuery q(db);
    // A store of the layout before the journal that may not be upgraded is read as it is.
    const Where where = whereOf(filter);
    q.prepare(QStringLiteral("SELECT %1 FROM records%2 ORDER BY time, uid").arg(journalColumns(d->layout), where.sql));
    where.bind(q);
    if (!q.exec()) return fail(q, error);
    const RowReader reader(q, true);
    while (q.next()) out->append(reader.read(q));
    return true;
}

} // namespace records
