// records: the production record, newest last.
#include "cli/Command.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "records/Records.h"
#include "records/RecordView.h"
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
        cl.addOption({QStringLiteral("until")},
                     QStringLiteral("Only records before DATE (a date means its midnight, so --until 2026-12-02 "
                                    "ends with the first of December)."),
                     QStringLiteral("DATE"));
        cl.addOption({QStringLiteral("port")}, QStringLiteral("Only the records of PORT."), QStringLiteral("PORT"));
        cl.addOption({QStringLiteral("outcome")},
                     QStringLiteral("Only the records that ended so (OK, PROTECTION, Unplugged, ...), or \"not OK\" "
                                    "for every ended outcome but OK."),
                     QStringLiteral("OUTCOME"));
        cl.addOption({QStringLiteral("label")}, QStringLiteral("Only the records of the batch LABEL."), QStringLiteral("LABEL"));
        cl.addOption({QStringLiteral("config")}, QStringLiteral("Only the records of configuration NAME."), QStringLiteral("NAME"));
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
        QDateTime since, until;
        for (auto [option, time] : {std::pair{"since", &since}, std::pair{"until", &until}}) {
            if (!cl.isSet(QLatin1String(option))) continue;
            const QString v = cl.value(QLatin1String(option));
            // Local time unless the text names a zone, for a date alone as for a time.
            *time = QDateTime::fromString(v, Qt::ISODate);
            if (!time->isValid()) *time = QDateTime(QDate::fromString(v, Qt::ISODate), QTime(0, 0));
            if (!time->isValid())
                return cl.refuse(QStringLiteral("--%1 expects a date (2026-12-01) or a date and time (2026-12-01T08:00), not '%2'")
                                     .arg(QLatin1String(option), v));
        }
        const QString outcome = cl.value(QStringLiteral("outcome"));
        if (!outcome.isEmpty() && outcome != records::RecordFilter::Not_OK && !records::outcomes().contains(outcome))
            return cl.refuse(QStringLiteral("--outcome expects \"%1\" or one of: %2")
                                 .arg(records::RecordFilter::Not_OK, records::outcomes().join(QStringLiteral(", "))));
        records::RecordFilter filter;
        filter.from = since;
        filter.until = until;
        filter.port = cl.value(QStringLiteral("port"));
        filter.outcome = cl.value(QStringLiteral("outcome"));
        filter.label = cl.value(QStringLiteral("label"));
        filter.configuration = cl.value(QStringLiteral("config"));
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
        QString error, note;
        if (!records::listRecords(file, url, filter, &list, &error, &note)) {
            braxel::errStream() << "braxel-cli records: " << error << "\n";
            return code(Exit::Record);
        }
        if (!note.isEmpty()) braxel::errStream() << "braxel-cli records: " << note << "\n";
        QTextStream& out = braxel::outStream();
        if (cl.isSet(QStringLiteral("json"))) {
            QJsonArray all;
            for (const auto& r : list) all.append(r.json());
            out << QJsonDocument(all).toJson(QJsonDocument::Indented);
            return code(Exit::OK);
        }
        if (cl.isSet(QStringLiteral("csv"))) {
            out << records::csvText(list);
            return code(Exit::OK);
        }
        for (const auto& r : list)
            out << r.time.toString(Qt::ISODate) << "  " << QString(r.port).leftJustified(20) << " "
                << QString(r.outcome).leftJustified(24) << " " << r.configuration
                << (r.label.isEmpty() ? "" : " [" + r.label + "]") << "  " << verified(r) << ", " << QString::number(r.seconds, 'f', 1) << " s, " << r.blocks_retried << " retried, "
                << r.station << (r.reason.isEmpty() ? QString() : QStringLiteral("\n    ") + r.reason)
                << (r.stored == records::Stored::Waiting || r.stored == records::Stored::Refused
                        ? QStringLiteral("\n    %1 for the server%2").arg(records::text(r.stored), r.stored_reason.isEmpty() ? QString() : ": " + r.stored_reason)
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
