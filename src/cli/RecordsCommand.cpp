// records: the production record, newest last.
#include "cli/Command.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "records/Records.h"

namespace {

using braxel::Exit;

class RecordsCommand : public Command {
public:
    QString name() const override { return QStringLiteral("records"); }
    QString summary() const override { return QStringLiteral("list the production record, newest last"); }

protected:
    void define(braxel::CommandLine& cl) const override {
        cl.addOption({QStringLiteral("since")},
                     QStringLiteral("Only records from DATE on: a date (2026-12-01, local midnight) or a time "
                                    "(2026-12-01T08:00:00Z)."),
                     QStringLiteral("DATE"));
        cl.addOption({QStringLiteral("port")}, QStringLiteral("Only the records of PORT."), QStringLiteral("PORT"));
        cl.addOption({QStringLiteral("csv")}, QStringLiteral("RFC 4180 CSV with a header row (CRLF line ends)."));
        cl.setEpilogue(braxel::exitCodeHelp({Exit::OK, Exit::Usage, Exit::Record}));
    }

    int execute(const braxel::CommandLine& cl) override {
        QDateTime since;
        if (cl.isSet(QStringLiteral("since"))) {
            const QString v = cl.value(QStringLiteral("since"));
            since = QDateTime::fromString(v, Qt::ISODate);
            if (!since.isValid()) since = QDateTime(QDate::fromString(v, Qt::ISODate), QTime(0, 0), Qt::UTC);
            if (!since.isValid())
                return cl.refuse(
                    QStringLiteral("--since expects a date (2026-12-01) or a time (2026-12-01T08:00:00Z), not '%1'").arg(v));
            if (since.timeSpec() == Qt::LocalTime && v.size() > 10 && !v.endsWith(u'Z')) since.setTimeSpec(Qt::UTC);
        }
        const QString port = cl.value(QStringLiteral("port"));
        records::RecordStore store;
        QString error;
        QList<records::DeviceRecord> list;
        if (!store.open(records::defaultRecordsFile(braxel::programFolder()), qEnvironmentVariable("BRAXEL_RECORDS"), &error) ||
            !store.list(since, port, &list, &error)) {
            braxel::errStream() << "braxel-cli records: " << error << "\n";
            return code(Exit::Record);
        }
        QTextStream& out = braxel::outStream();
        if (cl.isSet(QStringLiteral("csv"))) {
            out << records::DeviceRecord::columns().join(u',') << "\r\n";
            for (const auto& r : list) out << r.csvLine() << "\r\n";
            return code(Exit::OK);
        }
        for (const auto& r : list)
            out << r.time.toString(Qt::ISODate) << "  " << QString(r.port).leftJustified(20) << " "
                << QString(r.outcome).leftJustified(24) << " " << r.configuration
                << (r.label.isEmpty() ? "" : " [" + r.label + "]") << "  " << r.bytes_verified << "/" << r.bytes_written
                << " B verified, " << QString::number(r.seconds, 'f', 1) << " s, " << r.blocks_retried << " retried, "
                << r.station << "\n";
        out << list.size() << " record(s)\n";
        return code(Exit::OK);
    }
};

} // namespace

std::unique_ptr<Command> makeRecordsCommand() { return std::make_unique<RecordsCommand>(); }
