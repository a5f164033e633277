// records: the production record, newest last.
#include "cli/Command.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "records/Records.h"
#include "records/Sender.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>

namespace {

using braxel::Exit;

class RecordsCommand : public Command {
public:
    QString name() const override { return QStringLiteral("records"); }
    QString summary() const override { return QStringLiteral("list the production record, newest last"); }

protected:
    void define(braxel::CommandLine& cl) const override {
        cl.addOption({QStringLiteral("since")},
                     QStringLiteral("Only records from DATE on: a date (2026-12-01) or a date and time "
                                    "(2026-12-01T08:00), in local time unless a zone is given (2026-12-01T08:00Z, "
                                    "2026-12-01T08:00+01:00)."),
                     QStringLiteral("DATE"));
        cl.addOption({QStringLiteral("port")}, QStringLiteral("Only the records of PORT."), QStringLiteral("PORT"));
        cl.addOption({QStringLiteral("csv")}, QStringLiteral("RFC 4180 CSV with a header row (CRLF line ends)."));
        cl.addOption({QStringLiteral("json")}, QStringLiteral("One JSON array for scripts: an object per record, keyed by the columns."));
        cl.addOption({QStringLiteral("push")},
                     QStringLiteral("Send every record of this station that the shared server does not hold yet "
                                    "(those it refused before too)."));
        cl.setEpilogue(QStringLiteral("With a shared server (BRAXEL_RECORDS), the server's records and this station's\n"
                                      "records it does not hold (waiting, refused, in progress) are listed, each once;\n"
                                      "when the server cannot be reached, this station's journal is listed.\n\n") +
                       braxel::exitCodeHelp({Exit::OK, Exit::Usage, Exit::Record}) +
                       QStringLiteral("(--push: 8 when a record could not be sent or was refused)\n"));
    }

    int execute(const braxel::CommandLine& cl) override {
        QDateTime since;
        if (cl.isSet(QStringLiteral("since"))) {
            const QString v = cl.value(QStringLiteral("since"));
            // Local time unless the text names a zone, for a date alone as for a time.
            since = QDateTime::fromString(v, Qt::ISODate);
            if (!since.isValid()) since = QDateTime(QDate::fromString(v, Qt::ISODate), QTime(0, 0));
            if (!since.isValid())
                return cl.refuse(
                    QStringLiteral("--since expects a date (2026-12-01) or a date and time (2026-12-01T08:00), not '%1'").arg(v));
        }
        const QString port = cl.value(QStringLiteral("port"));
        // Listing creates nothing: not the program folder, not the record.
        const QString folder = braxel::recordsFolder();
        if (!QFileInfo(folder).isDir()) {
            braxel::errStream() << "braxel-cli records: the program folder " << QDir::toNativeSeparators(folder)
                                << " does not exist (BRAXEL_HOME?)\n";
            return code(Exit::Record);
        }
        const QString file = records::defaultRecordsFile(folder);
        const QString url = qEnvironmentVariable("BRAXEL_RECORDS");
        if (cl.isSet(QStringLiteral("push"))) return push(file, url);
        QList<records::DeviceRecord> list;
        records::RecordStore store;
        QString error;
        if (QFileInfo::exists(file) &&
            (!store.open(file, url, &error, records::RecordStore::Mode::Read) || !store.list(since, port, &list, &error))) {
            braxel::errStream() << "braxel-cli records: " << error << "\n";
            return code(Exit::Record);
        }
        if (!url.isEmpty()) {
            records::ServerAddress address;
            if (!records::ServerAddress::parse(url, &address, &error)) {
                braxel::errStream() << "braxel-cli records: " << error << "\n";
                return code(Exit::Record);
            }
            records::Sender server(file, address);
            QList<records::DeviceRecord> shared;
            if (server.list(since, port, &shared, &error))
                list = records::merged(shared, list);
            else
                braxel::errStream() << "braxel-cli records: the server " << address.shown() << " cannot be reached ("
                                    << error << "); this station's journal follows\n";
        }
        QTextStream& out = braxel::outStream();
        if (cl.isSet(QStringLiteral("json"))) {
            QJsonArray all;
            for (const auto& r : list) all.append(r.json());
            out << QJsonDocument(all).toJson(QJsonDocument::Indented);
            return code(Exit::OK);
        }
        if (cl.isSet(QStringLiteral("csv"))) {
            out << records::DeviceRecord::columns().join(u',') << "\r\n";
            for (const auto& r : list) out << r.csvLine() << "\r\n";
            return code(Exit::OK);
        }
        for (const auto& r : list)
            out << r.time.toString(Qt::ISODate) << "  " << QString(r.port).leftJustified(20) << " "
                << QString(r.outcome).leftJustified(24) << " " << r.configuration
                << (r.label.isEmpty() ? "" : " [" + r.label + "]") << "  " << verified(r) << ", " << QString::number(r.seconds, 'f', 1) << " s, " << r.blocks_retried << " retried, "
                << r.station << (r.reason.isEmpty() ? QString() : QStringLiteral("\n    ") + r.reason)
                << (r.stored == QStringLiteral("waiting") || r.stored == QStringLiteral("refused")
                        ? QStringLiteral("\n    %1 for the server%2").arg(r.stored, r.stored_reason.isEmpty() ? QString() : ": " + r.stored_reason)
                        : QString())
                << "\n";
        out << list.size() << " record(s)\n";
        return code(Exit::OK);
    }

    // Bytes verified of bytes written; a run without read-back was not asked to verify.
    static QString verified(const records::DeviceRecord& r) {
        const QStringList asked = r.asked.split(u' ');
        if (!asked.contains(QStringLiteral("FR")) && !asked.contains(QStringLiteral("PR")))
            return QStringLiteral("%1 B written, verification not asked").arg(r.bytes_written);
        return QStringLiteral("%1/%2 B verified").arg(r.bytes_verified).arg(r.bytes_written);
    }

    // --push: every local record the server does not hold yet, now.
    static int push(const QString& file, const QString& url) {
        QString error;
        records::RecordStore store;
        if (url.isEmpty()) error = QStringLiteral("no shared server: BRAXEL_RECORDS is not set");
        else if (!QFileInfo::exists(file)) error = QStringLiteral("there is no record at %1").arg(QDir::toNativeSeparators(file));
        else store.open(file, url, &error);
        if (!error.isEmpty()) {
            braxel::errStream() << "braxel-cli records: " << error << "\n";
            return code(Exit::Record);
        }
        records::Sender sender(file, store.address());
        if (sender.connect(&error) != records::Sender::Reach::Answered) {
            braxel::errStream() << "braxel-cli records: the server " << store.address().shown() << " cannot be reached: "
                                << error << "\n";
            return code(Exit::Record);
        }
        const records::Sender::Result r = sender.send(true);
        braxel::outStream() << r.sent << " record(s) sent to the server " << store.address().shown();
        if (r.refused) braxel::outStream() << ", " << r.refused << " refused";
        if (r.waiting) braxel::outStream() << ", " << r.waiting << " still waiting";
        braxel::outStream() << "\n";
        if (r.refused || r.waiting) {
            braxel::errStream() << "braxel-cli records: " << r.why << "\n";
            return code(Exit::Record);
        }
        return code(Exit::OK);
    }
};

} // namespace

std::unique_ptr<Command> makeRecordsCommand() { return std::make_unique<RecordsCommand>(); }
