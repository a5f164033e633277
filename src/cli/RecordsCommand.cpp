// records: the production record, newest last.
#include "cli/Command.h"
#include "common/Access.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "common/TextTable.h"
#include "records/RecordTime.h"
#include "records/Records.h"
#include "records/RecordView.h"
#include "records/Sender.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QMap>

namespace {

using braxel::Exit;

// Does one of three jobs, chosen in execute(): set up the shared server, push this station's
// records to it, or list records as table, CSV or JSON. The helpers are static and get all they
// need as arguments, so no state is kept between them. Errors and notes go to standard error,
// which leaves standard output to the list itself.
class RecordsCommand : public Command {
public:
    QString name() const override { return QStringLiteral("records"); }
    QString summary() const override { return QStringLiteral("list the production record, newest last"); }

protected:
    // Options are looked up by these names in execute(). Which of them exclude each other is not
    // declared here; execute() checks it.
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
        cl.addOption({QStringLiteral("utc")}, QStringLiteral("Show times in UTC instead of local time."));
        cl.addOption({QStringLiteral("csv")}, QStringLiteral("RFC 4180 CSV with a header row (CRLF line ends); times in UTC, ISO 8601."));
        cl.addOption({QStringLiteral("json")}, QStringLiteral("One JSON array for scripts: an object per record, keyed by the columns."));
        cl.addOption({QStringLiteral("set-up-server")},
                     QStringLiteral("Make the shared server's table, its index and the sums beside it, once, as a "
                                    "login that may create them (the database's owner); the stations' logins then "
                                    "need only SELECT and INSERT on records and SELECT on record_sums and record_values."));
        cl.addOption({QStringLiteral("push")},
                     QStringLiteral("Send every record of this station that the shared server does not hold yet "
                                    "(those it refused before too)."));
        cl.setEpilogue(QStringLiteral("With a shared server (BRAXEL_RECORDS), the server's records and this station's\n"
                                      "records it does not hold (waiting, refused, in progress) are listed, each once;\n"
                                      "when the server cannot be reached, refuses this station or BRAXEL_RECORDS is\n"
                                      "malformed, this station's journal is listed and one line on stderr says why.\n\n") +
                       braxel::exitCodeHelp({Exit::OK, Exit::Usage, Exit::Record}) +
                       QStringLiteral("(--push: 8 when a record could not be sent or was refused)\n"));
    }

    // The order of the checks counts: setting up the server comes before anything that needs a
    // folder, the dates and the outcome are checked before the disk is looked at, and the folder
    // must be readable before either a push or a listing begins.
    int execute(const braxel::CommandLine& cl) override {
        if (cl.isSet(QStringLiteral("csv")) && cl.isSet(QStringLiteral("json")))
            return cl.refuse(QStringLiteral("--csv and --json each give the whole list: ask for one"));
        // The server alone: no program folder needed.
        if (cl.isSet(QStringLiteral("set-up-server"))) return setUpServer(qEnvironmentVariable("BRAXEL_RECORDS"));
        // An option that is not given leaves its time null, and the filter receives it so.
        QDateTime since, until;
        // Pairs each option's name with the variable it fills, so both go through the same parsing
        // and the message can name the option at fault.
        for (auto [option, time] : {std::pair{"since", &since}, std::pair{"until", &until}}) {
            if (!cl.isSet(QLatin1String(option))) continue;
            const QString v = cl.value(QLatin1String(option));
            // Local time unless the text names a zone. A date alone is its day's start:
            // 01:00 where the clocks skip midnight.
            const QDate day = QDate::fromString(v, QStringLiteral("yyyy-MM-dd")); // the whole text
            *time = day.isValid() ? day.startOfDay() : QDateTime::fromString(v, Qt::ISODate);
            // Reached with an invalid time when neither form fits: 2026-13-01 is no date, and as
            // an ISO date and time it fails too. Refusing it keeps a mistyped limit from being
            // taken for no limit.
            if (!time->isValid())
                return cl.refuse(QStringLiteral("--%1 expects a date (2026-12-01) or a date and time (2026-12-01T08:00), not '%2'")
                                     .arg(QLatin1String(option), v));
        }
        // A misspelt outcome is refused with the list of valid ones, as it would otherwise match
        // no record and look like an empty result. An empty value passes and is handed on as it
        // is.
        const QString outcome = cl.value(QStringLiteral("outcome"));
        if (!outcome.isEmpty() && outcome != records::RecordFilter::Not_OK && !records::outcomes().contains(outcome))
            return cl.refuse(QStringLiteral("--outcome expects \"%1\" or one of: %2")
                                 .arg(records::RecordFilter::Not_OK, records::outcomes().join(QStringLiteral(", "))));
        // Gathers the limits for listRecords(). Options that were not given leave their texts
        // empty.
        records::RecordFilter filter;
        filter.from = since;
        filter.until = until;
        filter.port = cl.value(QStringLiteral("port"));
        filter.outcome = cl.value(QStringLiteral("outcome"));
        filter.label = cl.value(QStringLiteral("label"));
        filter.configuration = cl.value(QStringLiteral("config"));
        // Listing creates nothing: not the program folder, not the record.
        const QString folder = braxel::recordsFolder();
        // Filled in by folderAccess(); only the message for a denied folder uses it.
        QString why;
        switch (braxel::folderAccess(folder, &why)) {
        case braxel::Access::Readable: break;
        case braxel::Access::Denied:
            // Never an empty list: a record may be there that this user cannot see.
            braxel::errStream() << "braxel-cli records: the program folder " << QDir::toNativeSeparators(folder)
                                << " cannot be read (" << why << ")\n";
            // The same code as for a missing folder; the two cases differ for the user only in the
            // message.
            return code(Exit::Record);
        // Takes every answer other than Readable and Denied.
        default:
            braxel::errStream() << "braxel-cli records: the program folder " << QDir::toNativeSeparators(folder)
                                << " does not exist (BRAXEL_HOME?)\n";
            return code(Exit::Record);
        }
        const QString file = records::defaultRecordsFile(folder);
        const QString url = qEnvironmentVariable("BRAXEL_RECORDS");
        // Only the file and the server's address are passed on: the filter built above has no
        // effect on what is pushed, though its options were checked.
        if (cl.isSet(QStringLiteral("push"))) return push(file, url);
        QList<records::DeviceRecord> list;
        // The two are handled differently: with an error there is no list and the command fails,
        // while a note comes with a list that is still printed and leaves the exit code at OK.
        QString error, note;
        if (!records::listRecords(file, url, filter, &list, &error, &note)) {
            braxel::errStream() << "braxel-cli records: " << error << "\n";
            return code(Exit::Record);
        }
        // A note may hold several lines; each gets the command's name in front, and all go to
        // standard error so that CSV and JSON stay readable for scripts.
        for (const QString& line : note.split(u'\n', Qt::SkipEmptyParts)) braxel::errStream() << "braxel-cli records: " << line << "\n";
        QTextStream& out = braxel::outStream();
        // An empty list still gives a document here, an array with nothing in it, where the table
        // would say "0 record(s)".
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
        // --utc reaches only the table; the CSV and JSON branches above have returned by now
        // without looking at it.
        printTable(out, list, cl.isSet(QStringLiteral("utc")));
        return code(Exit::OK);
    }

    // A table that fits the terminal, as flash's does; a record's reason (and where
    // it stands with the server) on lines of its own below it, broken between words.
    // The server's reason for records that wait or were refused is said once, after
    // the table, with how many records it holds back.
    static void printTable(QTextStream& out, const QList<records::DeviceRecord>& list, bool utc) {
        using braxel::TextColumn;
        // Must come first: the code below calls first() on the list, which needs at least one
        // record.
        if (list.isEmpty()) {
            out << "0 record(s)\n";
            return;
        }
        // The station only where the list holds more than one.
        bool stations = false;
        // Compares each record with the first, which is enough to find a second station: A, A, B
        // gives true, A, A, A gives false.
        for (const auto& r : list) stations = stations || r.station != list.first().station;
        // Matched by position with the cells that rowsIn() builds; a change here needs the same
        // change there.
        QList<TextColumn> columns{
            {QStringLiteral("TIME")},
            {QStringLiteral("PORT"), false, 8, TextColumn::Shorten::Names},
            {QStringLiteral("OUTCOME")}, // whole: it is what the row says
            {QStringLiteral("CONFIG"), false, 5, TextColumn::Shorten::Middle},
            {QStringLiteral("LABEL"), false, 6, TextColumn::Shorten::Middle}, // its end tells batches apart
            {QStringLiteral("VERIFIED")}, // all, not asked, or bytes verified/written
            {QStringLiteral("SEC"), true}};
        // The column and its cell in rowsIn() hang on the same flag, and both go at the end, so
        // headers and cells stay in step.
        if (stations) columns << TextColumn{QStringLiteral("STATION"), false, 5};
        const int terminal = braxel::terminalColumns(stdout);
        // Zero stands for no terminal width, as in a file or a pipe: then lines are not wrapped
        // and times keep their seconds. Otherwise one column stays free, so 80 gives 79, and the
        // least is 20.
        const int width = terminal > 0 ? std::max(20, terminal - 1) : 0;
        // Takes the time format as an argument because the rows may be built twice, the second
        // time with shorter times.
        auto rowsIn = [&](const QString& format) {
            QList<QStringList> rows;
            for (const auto& r : list)
                rows << QStringList{(utc ? r.time.toUTC() : r.time.toLocalTime()).toString(format), r.port, r.outcome,
                                    r.configuration, r.label, verified(r), QString::number(r.seconds, 'f', 1)}
                        + (stations ? QStringList{r.station} : QStringList{});
            return rows;
        };
        // Every column whole that is not narrowed, the numbers at the end above all: where
        // even the narrowest table is wider than the terminal, the times go to the minute.
        QList<QStringList> rows = rowsIn(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Dropping ":ss" saves three characters in every time: a table that needs at least 82
        // columns where 79 are free then just fits. One that is still too wide goes to
        // renderTable() with minutes only.
        const bool toTheMinute = width > 0 && narrowest(columns, rows) > width;
        if (toTheMinute) rows = rowsIn(QStringLiteral("yyyy-MM-dd HH:mm"));
        // Local time, its zone said once; scripts that want UTC ask for it.
        const QDateTime now = QDateTime::currentDateTime();
        // Put together from parts, for instance "Times in local time (CET, UTC+01:00), to the
        // minute; --utc for UTC." The offset named is the one in force at this moment.
        const QString times = (utc ? QStringLiteral("Times in UTC")
                                   : QStringLiteral("Times in local time (%1, UTC%2)")
                                         .arg(records::localZoneName(), offsetText(now))) +
                              (toTheMinute ? QStringLiteral(", to the minute") : QString()) +
                              (utc ? QStringLiteral(".") : QStringLiteral("; --utc for UTC."));
        for (const QString& l : width ? braxel::wrapped(times, width, QString()) : QStringList{times}) out << l << "\n";
        const QStringList lines = braxel::renderTable(columns, rows, width);
        out << lines.value(0) << "\n";
        // Keyed by state and reason together, so the same reason given for waiting and for refused
        // records is counted apart. The map also keeps its keys sorted, which fixes the order of
        // the closing lines.
        QMap<QPair<records::Stored, QString>, int> serverSaid; // each reason of the server, once
        for (int i = 0; i < list.size(); ++i) {
            out << lines[i + 1] << "\n";
            const records::DeviceRecord& r = list[i];
            QStringList notes;
            if (!r.reason.isEmpty()) notes << r.reason;
            // Records in any other state get no note about the server and are not counted in its
            // closing lines.
            if (r.stored == records::Stored::Waiting || r.stored == records::Stored::Refused) {
                notes << QStringLiteral("%1 for the server").arg(records::text(r.stored));
                // A key not yet in the map starts at 0, so its first record makes it 1.
                serverSaid[qMakePair(r.stored, r.stored_reason)] += 1;
            }
            // The record's own reason comes first, then its state with the server, each starting
            // on a new line below the row.
            for (const QString& n : notes)
                for (const QString& l : width ? braxel::wrapped(n, width, QStringLiteral("    ")) : QStringList{QStringLiteral("    ") + n})
                    out << l << "\n";
        }
        out << list.size() << " record(s)\n";
        for (auto it = serverSaid.cbegin(); it != serverSaid.cend(); ++it) {
            // The count is filled in first, then state and reason in one call. That call replaces
            // both in a single pass, so a percent sign followed by a digit in the server's reason
            // is printed as it is and not taken for a place to fill.
            const QString line = QStringLiteral("%1 %2 for the server%3")
                                     .arg(it.value())
                                     .arg(records::text(it.key().first),
                                          it.key().second.isEmpty() ? QString() : QStringLiteral(": ") + it.key().second);
            for (const QString& l : width ? braxel::wrapped(line, width, QStringLiteral("    ")) : QStringList{line}) out << l << "\n";
        }
    }

    // The narrowest the table can be drawn: each column at its narrowest, a blank between.
    static int narrowest(const QList<braxel::TextColumn>& columns, const QList<QStringList>& rows) {
        // The blanks between the columns, one fewer than there are columns: three columns of 16, 8
        // and 4 need 2 + 28 = 30.
        int total = int(columns.size()) - 1;
        for (int c = 0; c < columns.size(); ++c) {
            int w = int(columns[c].header.size());
            // The width a column needs in full, from its header and its longest cell; a row with
            // too few cells counts as having an empty one there.
            for (const QStringList& row : rows) w = std::max(w, int(row.value(c).size()));
            // A column that may shrink counts at its limit only if it is wider than that: with
            // shrinkTo 8, a width of 14 counts 8 and a width of 5 stays 5. A shrinkTo of 0 means
            // the column is kept whole.
            total += columns[c].shrinkTo > 0 ? std::min(w, columns[c].shrinkTo) : w;
        }
        return total;
    }

    // Writes an offset as sign, hours and minutes. The sign is set apart and the rest worked out
    // from the absolute value, so that it does not turn up in the minutes too: -12600 seconds give
    // 3 hours and 1800 / 60 = 30 minutes, "-03:30".
    static QString offsetText(const QDateTime& t) {
        const int s = t.offsetFromUtc();
        return QStringLiteral("%1%2:%3").arg(QChar(s < 0 ? u'-' : u'+')).arg(std::abs(s) / 3600, 2, 10, QChar(u'0')).arg(std::abs(s) % 3600 / 60, 2, 10, QChar(u'0'));
    }

    // Bytes verified of bytes written; a run without read-back was not asked to verify.
    static QString verified(const records::DeviceRecord& r) {
        // Split at blanks and compared as whole words, so FR or PR inside a longer word does not
        // count. Either of the two is enough for the bytes to be shown.
        const QStringList asked = r.asked.split(u' ');
        if (!asked.contains(QStringLiteral("FR")) && !asked.contains(QStringLiteral("PR")))
            return QStringLiteral("not asked");
        // The test for more than zero keeps a run that wrote nothing from reading "all": it shows
        // "0/0". A run stopped halfway through its check shows both counts, such as "4096/8192".
        if (r.bytes_written > 0 && r.bytes_verified == r.bytes_written) return QStringLiteral("all");
        return QStringLiteral("%1/%2").arg(r.bytes_verified).arg(r.bytes_written);
    }

    // --set-up-server: what a station's login may not make, made once by one that may.
    static int setUpServer(const QString& url) {
        // Tells each step whether the one before it worked: the address is parsed, the server
        // reached and the sums made only while it is empty, and a single place below reports
        // whatever it holds.
        QString error;
        records::ServerAddress address;
        if (url.isEmpty()) error = QStringLiteral("no shared server: BRAXEL_RECORDS is not set");
        else records::ServerAddress::parse(url, &address, &error);
        if (error.isEmpty()) {
            records::Sender sender(QString(), address);
            // Only Answered leads on to keepSums(). The two failures get different words, since in
            // the second the server was reached and has the table. Both messages are built around
            // the text the failed call left in error, which they then replace.
            if (const auto reach = sender.connect(&error); reach != records::Sender::Reach::Answered)
                error = QStringLiteral("the server %1 %2: %3").arg(address.shown(), records::unreached(reach), error);
            else if (!sender.keepSums(&error))
                error = QStringLiteral("the server %1 keeps the table records, but not the sums beside it: %2")
                            .arg(address.shown(), error);
        }
        if (!error.isEmpty()) {
            braxel::errStream() << "braxel-cli records: " << error << "\n";
            return code(Exit::Record);
        }
        // Printed only when connecting and making the sums have both worked.
        braxel::outStream() << "The server " << address.shown()
                            << " keeps the record: the table records, its indexes and the sums beside it (record_sums, "
                               "record_values).\n";
        return code(Exit::OK);
    }

    // --push: every local record the server does not hold yet, now.
    static int push(const QString& file, const QString& url) {
        // Stays empty as long as nothing has failed. The checks below form one chain, so the store
        // is opened only when an address is set and the record file exists.
        QString error;
        records::RecordStore store;
        if (url.isEmpty()) error = QStringLiteral("no shared server: BRAXEL_RECORDS is not set");
        else if (!QFileInfo::exists(file)) error = QStringLiteral("there is no record at %1").arg(QDir::toNativeSeparators(file));
        else store.open(file, url, &error);
        if (!error.isEmpty()) {
            braxel::errStream() << "braxel-cli records: " << error << "\n";
            return code(Exit::Record);
        }
        // The address comes from the store, which was given the url when it was opened; a sender
        // made before that would have no address to use.
        records::Sender sender(file, store.address());
        // Without an answer nothing is sent, and the reason goes to standard error along with the
        // server's shown address.
        if (const auto reach = sender.connect(&error); reach != records::Sender::Reach::Answered) {
            braxel::errStream() << "braxel-cli records: the server " << store.address().shown() << " "
                                << records::unreached(reach) << ": " << error << "\n";
            return code(Exit::Record);
        }
        // Told before the first record goes out, and on standard error, apart from the counts; it
        // does not stop the push.
        if (const QString plain = sender.plainText(); !plain.isEmpty()) braxel::errStream() << "braxel-cli records: " << plain << "\n";
        const records::Sender::Result r = sender.send(true);
        // The number sent is printed even when it is 0; refused and waiting appear only when there
        // are any.
        braxel::outStream() << r.sent << " record(s) sent to the server " << store.address().shown();
        if (r.refused) braxel::outStream() << ", " << r.refused << " refused";
        if (r.waiting) braxel::outStream() << ", " << r.waiting << " still waiting";
        braxel::outStream() << "\n";
        // One record left behind is enough to fail the command, however many were sent: 10 sent
        // and 1 waiting prints both counts, then the reason, and returns the record error.
        if (r.refused || r.waiting) {
            braxel::errStream() << "braxel-cli records: " << r.why << "\n";
            return code(Exit::Record);
        }
        return code(Exit::OK);
    }
};

} // namespace

// The class is local to its file, so the command is handed out through its base type, with
// ownership going to the caller.
std::unique_ptr<Command> makeRecordsCommand() { return std::make_unique<RecordsCommand>(); }
