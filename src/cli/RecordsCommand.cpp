// records: the production record, newest last.
#include "cli/Command.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "records/Records.h"

#include <QDir>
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
        cl.setEpilogue(braxel::exitCodeHelp({Exit::OK, Exit::Usage, Exit::Record}));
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
        const QString folder = braxel::programFolder();
        if (!QFileInfo(folder).isDir()) {
            braxel::errStream() << "braxel-cli records: the program folder " << QDir::toNativeSeparators(folder)
                                << " does not exist (BRAXEL_HOME?)\n";
            return code(Exit::Record);
        }
        const QString file = records::defaultRecordsFile(folder);
        QList<records::DeviceRecord> list;
        if (QFileInfo::exists(file) || !qEnvironmentVariableIsEmpty("BRAXEL_RECORDS")) {
            records::RecordStore store;
            QString error;
            if (!store.open(file, qEnvironmentVariable("BRAXEL_RECORDS"), &error, records::RecordStore::Mode::Read) ||
                !store.list(since, port, &list, &error)) {
                braxel::errStream() << "braxel-cli records: " << error << "\n";
                return code(Exit::Record);
            }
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
                << r.station << (r.reason.isEmpty() ? QString() : QStringLiteral("\n    ") + r.reason) << "\n";
        out << list.size() << " record(s)\n";
        return code(Exit::OK);
    }
};

} // namespace

std::unique_ptr<Command> makeRecordsCommand() { return std::make_unique<RecordsCommand>(); }
