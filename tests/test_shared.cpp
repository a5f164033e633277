// The shared record on a real PostgreSQL server made by the test: a server that
// stops, hangs, refuses a record or asks for TLS never costs a record or holds the
// line.
#include "production_fixture.h"
#include "record_counts.h"

#include "records/RecordView.h"
#include "records/Sender.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <pwd.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class Shared : public Production {
protected:
    void SetUp() override {
        Production::SetUp();
        if (!pg.ready) GTEST_SKIP() << pg.why.toStdString();
        ASSERT_TRUE(pg.start());
        ASSERT_TRUE(pg.createDatabase());
    }
    QProcessEnvironment shared(const QString& params = {}) const {
        QProcessEnvironment e = env();
        e.insert("BRAXEL_RECORDS", pg.url(params));
        return e;
    }
    PgServer pg;
};

// A TCP port of loopback that nothing listens on (asked of the system), or 0.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

// Whether this machine has IPv6 loopback, asked of the system: may a socket be bound to ::1?
bool ipv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

} // namespace

// Stopped cleanly, then hung with SIGSTOP in the middle of a run: the devices are
// written, the run ends soon after its last device, the records wait and are listed
// as waiting; once the server is back, --push sends each once.
TEST_F(Shared, AServerThatStopsOrHangsCostsNoRecord) {
    auto sims = devices({DevSim::Options(), DevSim::Options()});
    CliRun r = cli({"flash", config(), "--ports", ports(sims), "--label", "first"}, shared());
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("2 sent to the server")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("not encrypted")) << r.out.toStdString(); // loopback: nothing crosses a network
    EXPECT_EQ(r.err, QString()); // a clean stderr: none of the server's notices
    EXPECT_EQ(pg.count(), 2);

    pg.stop();
    r = cli({"flash", config(), "--ports", ports(sims), "--label", "stopped"}, shared());
    EXPECT_EQ(r.code, 0) << r.out.toStdString(); // the devices are written all the same
    EXPECT_TRUE(r.out.contains("does not answer")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("2 waiting in")) << r.out.toStdString();
    // With the server down, records lists this station's journal and says so in one line.
    const CliRun down = cli({"records", "--csv"}, shared());
    EXPECT_EQ(down.code, 0);
    EXPECT_EQ(down.err.count('\n'), 1) << down.err.toStdString();
    EXPECT_TRUE(down.err.contains("cannot be reached")) << down.err.toStdString();
    EXPECT_EQ(down.out.count("\r\n"), 1 + 4);
    EXPECT_EQ(down.out.count(",waiting,4096\r\n"), 2) << down.out.toStdString();
    EXPECT_EQ(down.out.count(",server,4096\r\n"), 2) << down.out.toStdString();

    // Hung in the middle of a run: every process of the server stopped.
    ASSERT_TRUE(pg.start());
    DevSim::Options slow;
    slow.charUsec = 10e6 / 115200;
    auto slowSims = devices({slow, slow});
    QProcess p;
    start(p, {"flash", config(), "--ports", ports(slowSims), "--label", "hung"}, shared());
    ASSERT_TRUE(waitUntil([&] { return slowSims[0]->writeFrames >= 5; }));
    pg.freeze();
    // The figure: from the devices' last frame to the end of the run (a figure, not an assertion).
    QElapsedTimer t;
    t.start();
    qint64 lastFrameAt = 0, frames = -1;
    waitUntil([&] {
        const qint64 now = slowSims[0]->framesReceived + slowSims[1]->framesReceived;
        if (now != frames) frames = now, lastFrameAt = t.elapsed();
        return p.state() == QProcess::NotRunning;
    });
    std::printf("server hung: the run ended %.1f s after the devices' last frame\n", double(t.elapsed() - lastFrameAt) / 1000);
    ASSERT_EQ(p.state(), QProcess::NotRunning);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("waiting in")) << out.toStdString();
    const QStringList local = csv(env()); // the journal alone
    int hungWaiting = 0;
    for (const QString& line : local.mid(1))
        hungWaiting += field(line, "label") == "hung" && field(line, "stored") == "waiting" ? 1 : 0;
    EXPECT_EQ(hungWaiting, 2) << local.join('\n').toStdString();
    pg.cont();
    const CliRun pushed = cli({"records", "--push"}, shared());
    EXPECT_EQ(pushed.code, 0) << pushed.err.toStdString();
    EXPECT_TRUE(pushed.out.contains("record(s) sent")) << pushed.out.toStdString();
    EXPECT_EQ(pg.count(), 6); // every device run once: nothing lost, nothing twice
    EXPECT_EQ(pg.count("label = 'hung'"), 2);
    const CliRun again = cli({"records", "--push"}, shared());
    EXPECT_TRUE(again.out.startsWith("0 record(s) sent")) << again.out.toStdString();
    EXPECT_EQ(csv(shared()).size(), 1 + 6);
}

// A record the server refuses for its content is marked and skipped; the ones after
// it still go. Records made before a server was configured are sent by --push.
TEST_F(Shared, ARefusedRecordBlocksNoOtherAndOldRecordsArePushed) {
    auto sims = devices({DevSim::Options(), DevSim::Options()});
    // Made before there was a server: --push sends them.
    ASSERT_EQ(cli({"flash", config(), "--ports", ports(sims), "--label", "before"}).code, 0);
    const CliRun old = cli({"records", "--push"}, shared());
    EXPECT_EQ(old.code, 0) << old.err.toStdString();
    EXPECT_TRUE(old.out.startsWith("2 record(s) sent")) << old.out.toStdString();
    EXPECT_EQ(pg.count("label = 'before'"), 2);
    ASSERT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath(), "--label", "first"}, shared()).code, 0);
    ASSERT_EQ(pg.sql("CREATE FUNCTION no_rejects() RETURNS trigger AS $$ BEGIN IF NEW.label = 'reject' THEN"
                     " RAISE EXCEPTION 'labels ''reject'' are not taken on this line'; END IF; RETURN NEW; END $$"
                     " LANGUAGE plpgsql; CREATE TRIGGER no_rejects BEFORE INSERT ON records FOR EACH ROW"
                     " EXECUTE FUNCTION no_rejects()")
                  .first,
              0);
    CliRun r = cli({"flash", config(), "--ports", sims[0]->portPath(), "--label", "reject"}, shared());
    EXPECT_EQ(r.code, 0) << r.out.toStdString(); // the device is fine; its record is not the server's
    EXPECT_TRUE(r.out.contains("1 refused by it")) << r.out.toStdString();
    r = cli({"flash", config(), "--ports", sims[1]->portPath(), "--label", "after"}, shared());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(pg.count("label = 'after'"), 1);
    EXPECT_EQ(pg.count("label = 'reject'"), 0);
    const CliRun listed = cli({"records"}, shared());
    EXPECT_TRUE(listed.out.contains("refused for the server: labels 'reject' are not taken on this line"))
        << listed.out.toStdString();
    // --push offers the refused one again; refused again, it says so and exits 8.
    const CliRun pushed = cli({"records", "--push"}, shared());
    EXPECT_EQ(pushed.code, 8);
    EXPECT_TRUE(pushed.out.startsWith("0 record(s) sent") && pushed.out.contains("1 refused")) << pushed.out.toStdString();
    EXPECT_TRUE(pushed.err.contains("not taken on this line")) << pushed.err.toStdString();
    const QStringList all = csv(shared());
    EXPECT_EQ(all.size(), 1 + 5); // server's four and the refused one, each once
    std::set<QString> uids;
    for (const QString& line : all.mid(1)) uids.insert(field(line, "uid"));
    EXPECT_EQ(uids.size(), 5u);
}

// A server that accepts only TLS: reached with verify-ca and the test's own
// certificate authority, refused without TLS (exit 8, no port opened); a parameter
// libpq does not know is refused before anything, with libpq's reason.
TEST_F(Shared, ATlsOnlyServer) {
    const QString d = pg.dir.path();
    auto openssl = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(d);
        p.start("openssl", args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    if (!openssl({"version"})) GTEST_SKIP() << "no openssl here";
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=line CA", "-keyout",
                         "ca.key", "-out", "ca.crt"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out",
                         "server.csr"}));
    writeFile(d + "/san.ext", "subjectAltName=IP:127.0.0.1\n");
    ASSERT_TRUE(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                         "-days", "2", "-extfile", "san.ext", "-out", "server.crt"}));
    pg.stop();
    // Only TLS connections from loopback are taken.
    writeFile(pg.data + "/pg_hba.conf", "local all all trust\nhostssl all all 127.0.0.1/32 trust\n"
                                        "host all all 127.0.0.1/32 reject\n");
    if (::geteuid() == 0) QProcess::execute("chown", {"postgres", d + "/server.key", d + "/server.crt", pg.data + "/pg_hba.conf"});
    QFile::setPermissions(d + "/server.key", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(pg.start(QString("-c ssl=on -c ssl_cert_file=%1/server.crt -c ssl_key_file=%1/server.key").arg(d)));

    auto sims = devices({DevSim::Options()});
    const CliRun plain = cli({"flash", config(), "--ports", sims[0]->portPath()}, shared("sslmode=disable"));
    EXPECT_EQ(plain.code, 8) << plain.out.toStdString() << plain.err.toStdString();
    EXPECT_TRUE(plain.err.contains("refuses this station")) << plain.err.toStdString();
    EXPECT_EQ(sims[0]->framesReceived, 0);

    const CliRun unknown = cli({"flash", config(), "--ports", sims[0]->portPath()}, shared("sslmode=require&nosuch=1"));
    EXPECT_EQ(unknown.code, 8);
    EXPECT_TRUE(unknown.err.contains("invalid URI query parameter: \"nosuch\"")) << unknown.err.toStdString();
    EXPECT_EQ(sims[0]->framesReceived, 0);

    const QString tls = "sslmode=verify-ca&sslrootcert=" + QUrl::toPercentEncoding(d + "/ca.crt");
    const CliRun secure = cli({"flash", config(), "--ports", sims[0]->portPath(), "--label", "tls"}, shared(tls));
    EXPECT_EQ(secure.code, 0) << secure.out.toStdString() << secure.err.toStdString();
    EXPECT_TRUE(secure.out.contains("1 sent to the server")) << secure.out.toStdString();
    EXPECT_EQ(pg.sql("SELECT COUNT(*) FROM records WHERE label = 'tls'", "line").second.trimmed(), "1");
}

// The journal's soak again, with the server stopped and started at random between
// and during runs: at the end, after one --push, every device run that received a
// frame is on the server exactly once.
TEST_F(Shared, SoakWithTheServerComingAndGoing) {
    Soak soak("shared soak");
    QRandomGenerator& random = soak.random;
    auto& runs = soak.runs;
    const quint32 seed = soak.seed;
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x800));
    int killed = 0, stops = 0, runCount = 0;
    bool up = true;
    while (soak.goOn()) {
        if (random.bounded(3) == 0) {
            up ? pg.stop() : void(pg.start());
            up = !up;
            stops += up ? 0 : 1;
        }
        const QString label = QString("shared-%1").arg(++runCount);
        std::vector<DevSim::Options> options(2 + random.bounded(2));
        for (DevSim::Options& o : options)
            if (random.bounded(4) == 0) o.unplugAfterFrames = random.bounded(30);
        auto sims = devices(options);
        QProcess p;
        start(p, {"flash", config(), "--ports", ports(sims), "--label", label}, shared());
        if (random.bounded(4) == 0) {
            QThread::msleep(random.bounded(2000));
            ::kill(pid_t(p.processId()), SIGKILL);
            ++killed;
        }
        ASSERT_TRUE(p.waitForFinished(120000)) << label.toStdString();
        for (const auto& s : sims) {
            s->stop();
            runs.push_back({label, s->portPath(), s->framesReceived > 0});
        }
    }
    if (!up) {
        ASSERT_TRUE(pg.start());
    }
    const CliRun pushed = cli({"records", "--push"}, shared());
    EXPECT_EQ(pushed.code, 0) << pushed.out.toStdString() << pushed.err.toStdString();
    const QString rows = pg.sql("SELECT label || ',' || port FROM records").second;
    std::map<QString, int> onServer;
    for (const QString& line : rows.split('\n', Qt::SkipEmptyParts)) ++onServer[line];
    int missing = 0, twice = 0, touched = 0;
    for (const Soak::DeviceRun& r : runs) {
        const int n = onServer[r.label + "," + r.port];
        touched += r.touched ? 1 : 0;
        if (r.touched && n == 0) ++missing;
        if (n > 1) ++twice;
    }
    std::printf("shared soak: %d runs, %zu devices (%d received frames), %d server stops, %d killed, %d on the server, "
                "duplicates=%d, missing=%d\n",
                runCount, runs.size(), touched, stops, killed, pg.count(), twice, missing);
    EXPECT_EQ(missing, 0) << "seed " << seed;
    EXPECT_EQ(twice, 0) << "seed " << seed;
}

// The record read from the server a page at a time, filtered and summed by the
// server itself; a stopped server leaves the station's journal to read, said so.
TEST_F(Shared, TheServersRecordReadAPageAtATime) {
    DevSim::Options isProtected;
    isProtected.protectionWord = 0x12345678;
    auto sims = devices({DevSim::Options(), isProtected, DevSim::Options()});
    EXPECT_EQ(cli({"flash", config(), "--ports", ports(sims), "--label", "order 9"}, shared()).code, 4);
    ASSERT_EQ(pg.count(), 3);

    records::RecordView view;
    QString error;
    ASSERT_TRUE(view.open(records::defaultRecordsFile(home.path()), pg.url(), &error)) << error.toStdString();
    EXPECT_TRUE(view.source().server);
    EXPECT_EQ(view.source().unreachable, QString());
    records::RecordFilter all;
    QList<records::DeviceRecord> rows;
    qint64 total = 0;
    ASSERT_TRUE(view.page(all, 1, 1, &rows, &total, &error)) << error.toStdString();
    EXPECT_EQ(total, 3);
    ASSERT_EQ(rows.size(), 1);
    records::RecordFilter failed;
    failed.outcome = records::RecordFilter::Not_OK;
    failed.label = "order 9";
    ASSERT_TRUE(view.page(failed, 0, 10, &rows, &total, &error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].port, sims[1]->portPath());
    EXPECT_EQ(rows[0].reason, "protected: protection word 0x12345678");
    EXPECT_EQ(rows[0].firmware_size, 4096);
    records::RecordSummary sums;
    ASSERT_TRUE(view.summary(all, &sums, &error)) << error.toStdString();
    EXPECT_EQ(sums.ok, 2);
    EXPECT_EQ(sums.notOk, 1);
    qint64 inQuarters = 0;
    for (const records::QuarterCount& c : sums.quarters) inQuarters += c.ok + c.notOk;
    EXPECT_EQ(inQuarters, 3);
    EXPECT_EQ(sums.failures, (QList<QPair<QString, qint64>>{{"PROTECTION", 1}}));
    records::FilterChoices choices;
    ASSERT_TRUE(view.choices(all, &choices, &error)) << error.toStdString();
    EXPECT_EQ(choices.labels, QStringList{"order 9"});
    EXPECT_EQ(choices.ports.size(), 3);

    pg.stop();
    records::RecordView journal;
    ASSERT_TRUE(journal.open(records::defaultRecordsFile(home.path()), pg.url(), &error));
    EXPECT_FALSE(journal.source().server);
    EXPECT_EQ(journal.source().unreachable, view.source().place);
    EXPECT_FALSE(journal.source().why.isEmpty());
    ASSERT_TRUE(journal.page(failed, 0, 10, &rows, &total, &error)) << error.toStdString();
    EXPECT_EQ(total, 1);
}

// A server that refuses a row in another language: told by its SQLSTATE (22023), not by
// its words. The records are kept in the journal, marked refused, not waiting for a
// server that does not answer; the server's reason is said once, however many records
// it refused.
TEST_F(Shared, ARefusalInAnotherLanguageIsToldByItsSqlstate) {
    auto sims = devices({DevSim::Options(), DevSim::Options()});
    ASSERT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath(), "--label", "erst"}, shared()).code, 0); // the table made
    ASSERT_EQ(pg.sql("CREATE FUNCTION nein() RETURNS trigger AS $$ BEGIN IF NEW.label = 'abgelehnt' THEN"
                     " RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Wert abgelehnt'; END IF; RETURN NEW; END $$"
                     " LANGUAGE plpgsql; CREATE TRIGGER nein BEFORE INSERT ON records FOR EACH ROW EXECUTE FUNCTION nein()")
                  .first,
              0);
    const CliRun r = cli({"flash", config(), "--ports", ports(sims), "--label", "abgelehnt"}, shared());
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("0 sent to the server, 2 refused by it (Wert abgelehnt)")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("waiting")) << r.out.toStdString();
    EXPECT_EQ(r.out.count("Wert abgelehnt"), 1) << r.out.toStdString();
    EXPECT_EQ(pg.count("label = 'abgelehnt'"), 0);

    int refused = 0;
    for (const QString& line : csv(shared()).mid(1)) refused += field(line, "stored") == "refused" ? 1 : 0;
    EXPECT_EQ(refused, 2);
    const CliRun listed = cli({"records"}, shared());
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out.count("    refused for the server\n"), 2) << listed.out.toStdString();
    EXPECT_EQ(listed.out.count("Wert abgelehnt"), 1) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains("\n2 refused for the server: Wert abgelehnt\n")) << listed.out.toStdString();
    const CliRun pushed = cli({"records", "--push"}, shared());
    EXPECT_EQ(pushed.code, 8);
    EXPECT_TRUE(pushed.out.contains("2 refused")) << pushed.out.toStdString();
    EXPECT_EQ(pushed.err, "braxel-cli records: Wert abgelehnt\n");
}

// BRAXEL_RECORDS as libpq reads it, through records --push (which connects, or says
// why not): without a user (the login name), the key=value form, several hosts, the
// PG* variables, an IPv6 host; a password in it is refused (never shown), what libpq
// refuses is named with its reason, and records still lists the journal.
TEST_F(Shared, TheAddressAsLibpqReadsIt) {
    auto sims = devices({DevSim::Options()});
    ASSERT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath(), "--label", "local"}).code, 0); // in the journal only
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const QString login = QString::fromLocal8Bit(me->pw_name);
    ASSERT_EQ(pg.sql(QString("CREATE ROLE \"%1\" LOGIN SUPERUSER").arg(login)).first, 0);
    const bool ipv6 = ipv6Loopback();
    if (ipv6) {
        pg.stop();
        ASSERT_TRUE(pg.start("-c listen_addresses=127.0.0.1,::1"));
    } else {
        std::printf("no IPv6 loopback here: the [::1] form is not tried\n");
    }
    const QString port = QString::number(pg.port), closed = QString::number(closedPort());
    ASSERT_NE(closed, "0");
    const QString secret = "Pw-6f1e9c";
    struct Form {
        const char* name;
        QString url;
        QStringList environment;
        int exit;
        QString says;
    };
    std::vector<Form> forms{
        {"no user: the login name", "postgresql://127.0.0.1:" + port + "/line", {}, 0,
         "sent to the server " + login + "@127.0.0.1:" + port + "/line"},
        {"key=value", "host=127.0.0.1 port=" + port + " dbname=line user=braxel", {}, 0,
         "sent to the server braxel@127.0.0.1:" + port + "/line"},
        {"several hosts, the first closed", "postgresql://braxel@127.0.0.1:" + closed + ",127.0.0.1:" + port + "/line", {}, 0,
         "sent to the server braxel@127.0.0.1:" + closed + ",127.0.0.1:" + port + "/line"},
        {"the rest from the PG variables", "postgresql:///line?host=127.0.0.1", {"PGPORT=" + port, "PGUSER=braxel"}, 0,
         "sent to the server braxel@127.0.0.1:" + port + "/line"},
        {"a password: refused, never shown", "postgresql://braxel:" + secret + "@127.0.0.1:" + port + "/line", {}, 8,
         "a password does not go into the address"},
        {"PGSSLMODE=require, a server without TLS", pg.url(), {"PGSSLMODE=require"}, 8, "cannot be reached"},
        {"no such database", "postgresql://braxel@127.0.0.1:" + port + "/nosuch", {}, 8, "refuses this station"},
        {"a parameter libpq does not know", pg.url("nosuch=1"), {}, 8, "invalid URI query parameter: \"nosuch\""},
        {"a value libpq refuses", pg.url("sslmode=bogus"), {}, 8, "invalid sslmode value: \"bogus\""},
        {"a bracket never closed", "postgresql://braxel:" + secret + "@[::1/line", {}, 8, "matching \"]\""},
        {"not an address", "mysql://braxel@127.0.0.1/line", {}, 8, "missing \"=\""},
    };
    if (ipv6)
        forms.push_back({"IPv6 loopback", "postgresql://braxel@[::1]:" + port + "/line", {}, 0,
                         "sent to the server braxel@[::1]:" + port + "/line"});
    for (const Form& f : forms) {
        QProcessEnvironment e = shared();
        e.insert("BRAXEL_RECORDS", f.url);
        for (const QString& v : f.environment) e.insert(v.section('=', 0, 0), v.section('=', 1));
        const CliRun pushed = cli({"records", "--push"}, e);
        const QString said = pushed.out + pushed.err;
        EXPECT_EQ(pushed.code, f.exit) << f.name << "\n" << said.toStdString();
        EXPECT_TRUE(said.contains(f.says)) << f.name << "\n" << said.toStdString();
        EXPECT_FALSE(said.contains(secret)) << f.name;
        EXPECT_FALSE(said.contains("not encrypted")) << f.name;
        // Whatever the address, the journal is listed.
        const CliRun listed = cli({"records", "--csv"}, e);
        EXPECT_EQ(listed.code, 0) << f.name << "\n" << listed.err.toStdString();
        EXPECT_TRUE(listed.out.contains(",local,")) << f.name << "\n" << listed.out.toStdString();
        EXPECT_FALSE(listed.err.contains(secret)) << f.name;
        if (f.exit == 0) {
            EXPECT_EQ(listed.err, QString()) << f.name;
        } else {
            EXPECT_EQ(listed.err.count('\n'), 1) << f.name << "\n" << listed.err.toStdString();
            EXPECT_TRUE(listed.err.contains(f.says)) << f.name << "\n" << listed.err.toStdString();
        }
    }
    EXPECT_EQ(pg.count("label = 'local'"), 1); // sent once, by the first form that reached the server
}

// Whether the records cross a network in plain text, from the connection's facts: only
// a server reached without TLS at an address that is not loopback is said.
TEST(PlainText, SaidOnlyWhenRecordsCrossANetworkUnencrypted) {
    struct Case {
        records::Link link;
        bool said;
    };
    const Case cases[] = {
        {{"127.0.0.1", "127.0.0.1", false}, false},
        {{"localhost", "127.4.5.6", false}, false},
        {{"::1", "::1", false}, false},
        {{"localhost", "::ffff:127.0.0.1", false}, false},
        {{"/var/run/postgresql", "", false}, false}, // a local socket
        {{"records.plant.example", "192.0.2.7", true}, false},
        {{"records.plant.example", "192.0.2.7", false}, true},
        {{"2001:db8::5", "2001:db8::5", false}, true},
    };
    for (const Case& c : cases) {
        const QString note = records::plainTextNote(c.link);
        EXPECT_EQ(note.startsWith("not encrypted: "), c.said) << c.link.hostAddress.toStdString() << ": " << note.toStdString();
        if (c.said) {
            EXPECT_TRUE(note.contains(c.link.hostAddress)) << note.toStdString();
        }
    }
}

// A server on an address that is not loopback, reached without TLS (libpq's default
// sslmode falls back to plain text silently): flash's summary, records and --push say
// "not encrypted", once each. The server and the programs run in a network namespace of
// the test's own, on documentation addresses that lead nowhere else.
TEST_F(Shared, PlainTextToAnotherHostIsSaid) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    // Asked of the system: may a namespace of our own be made, with a pair of links in it?
    if (QProcess::execute("unshare", {"--net", "ip", "link", "add", "bx0", "type", "veth", "peer", "name", "bx1"}) != 0)
        GTEST_SKIP() << "no network namespace with links can be made here";
    auto sims = devices({DevSim::Options()});
    pg.stop();
    QFile hba(pg.data + "/pg_hba.conf");
    ASSERT_TRUE(hba.open(QIODevice::Append));
    hba.write("host all all 192.0.2.0/24 trust\n");
    hba.close();
    const QString out = pg.dir.path() + "/netns";
    QDir().mkpath(out);
    const QString url = QString("postgresql://braxel@192.0.2.2:%1/line").arg(pg.port);
    writeFile(out + "/run.sh",
              QString("set -e\n"
                      "ip link set lo up\n"
                      "ip link add bx0 type veth peer name bx1\n"
                      "ip addr add 192.0.2.1/24 dev bx0\n"
                      "ip addr add 192.0.2.2/24 dev bx1\n"
                      "ip link set bx0 up\n"
                      "ip link set bx1 up\n"
                      "runuser -u postgres -- '%1/pg_ctl' -D '%2' -o '-c listen_addresses=192.0.2.2 -c port=%3 "
                      "-c unix_socket_directories=%4 -c fsync=off' -l '%4/netns.log' -w start >/dev/null\n"
                      "set +e\n"
                      "export BRAXEL_RECORDS='%5'\n"
                      "'%6' flash '%7' --ports '%8' --label plain >'%9/flash.out' 2>'%9/flash.err'\n"
                      "'%6' records >'%9/records.out' 2>'%9/records.err'\n"
                      "'%6' records --push >'%9/push.out' 2>'%9/push.err'\n"
                      "runuser -u postgres -- '%1/pg_ctl' -D '%2' -m fast -w stop >/dev/null\n")
                  .arg(pg.bin, pg.data)
                  .arg(pg.port)
                  .arg(pg.dir.path(), url, QString(BRAXEL_BIN_DIR) + "/braxel-cli", config(), sims[0]->portPath(), out)
                  .toUtf8());
    QProcess ns;
    ns.setProcessEnvironment(env());
    ns.start("unshare", {"--net", "bash", out + "/run.sh"});
    ASSERT_TRUE(ns.waitForFinished(120000));
    ASSERT_EQ(ns.exitCode(), 0) << ns.readAllStandardError().toStdString();
    auto said = [&](const char* name) { return QString::fromUtf8(readFile(out + "/" + name)); };
    EXPECT_TRUE(said("flash.out").contains("1 sent to the server")) << said("flash.out").toStdString() << said("flash.err").toStdString();
    EXPECT_EQ(said("flash.out").count("not encrypted: the record server 192.0.2.2 is reached without TLS"), 1)
        << said("flash.out").toStdString();
    EXPECT_EQ(said("records.err").count("not encrypted"), 1) << said("records.err").toStdString();
    EXPECT_TRUE(said("records.out").contains("1 record(s)")) << said("records.out").toStdString();
    EXPECT_EQ(said("push.err").count("not encrypted"), 1) << said("push.err").toStdString();
    EXPECT_TRUE(said("push.out").startsWith("0 record(s) sent")) << said("push.out").toStdString();
}

// The Record tab's counts on a server whose table has rows when its first readers
// come, several at once (one sums the rows, the others read them meanwhile), then
// written on as stations and people do: the counts are the rows'.
TEST_F(Shared, TheViewCountsWhatTheRowsHold) {
    const QString file = records::defaultRecordsFile(home.path());
    QString error;
    {
        // The table as a station makes it: it only inserts, and makes no sums.
        records::ServerAddress address;
        ASSERT_TRUE(records::ServerAddress::parse(pg.url(), &address, &error)) << error.toStdString();
        records::Sender station(file, address);
        ASSERT_EQ(station.connect(&error), records::Sender::Reach::Answered) << error.toStdString();
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "counts");
        db.setHostName("127.0.0.1");
        db.setPort(pg.port);
        db.setUserName("braxel");
        db.setDatabaseName("line");
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        counts::insertMixed(db, "a", 300, 1);

        constexpr int Readers = 4;
        std::atomic<int> waiting{Readers};
        qint64 totals[Readers] = {};
        bool onServer[Readers] = {};
        std::vector<std::thread> readers;
        for (int i = 0; i < Readers; ++i)
            readers.emplace_back([&, i] {
                --waiting;
                while (waiting > 0) std::this_thread::yield();
                records::RecordView view;
                QString why;
                QList<records::DeviceRecord> rows;
                if (view.open(file, pg.url(), &why)) view.page(records::RecordFilter(), 0, 1, &rows, &totals[i], &why);
                onServer[i] = view.source().server;
            });
        for (std::thread& t : readers) t.join();
        for (int i = 0; i < Readers; ++i) {
            EXPECT_TRUE(onServer[i]) << i;
            EXPECT_EQ(totals[i], 300) << i;
        }
        EXPECT_EQ(pg.sql("SELECT COUNT(*) FROM pg_trigger WHERE tgname LIKE 'record_sums%'").second.trimmed(), "3");

        counts::insertMixed(db, "b", 150, 3);
        counts::changeMixed(db, 2);
        records::RecordView view;
        ASSERT_TRUE(view.open(file, pg.url(), &error)) << error.toStdString();
        ASSERT_TRUE(view.source().server);
        counts::expectViewCountsRows(view, db);
        db.close();
    }
    QSqlDatabase::removeDatabase("counts");
}

// A station's login that may only read and insert rows, given exactly the rights the
// user guide gives after the administrator's one-time set-up: its records reach the
// server and are summed. Before the set-up, and when a right goes missing later (the
// station's own or one a trigger of the server needs), the records wait and the reason
// names the right; no record is refused for the server's set-up.
TEST_F(Shared, ALeastPrivilegeStationLogin) {
    // The guide's SQL, as it stands there: the role, then the station's rights on the tables.
    QStringList before, after;
    {
        const QString guide = QString::fromUtf8(readFile(QString(BRAXEL_SOURCE_DIR) + "/docs/user-guide.md"));
        bool setUp = false;
        for (const QString& line : guide.split('\n')) {
            const QString sql = line.trimmed();
            if (line.contains("records --set-up-server") && line.startsWith("    BRAXEL_RECORDS=")) setUp = true;
            if (!line.startsWith("    ") || !(sql.startsWith("CREATE ROLE") || sql.startsWith("GRANT"))) continue;
            (setUp ? after : before) << QString(sql).replace(" production ", " line ");
        }
    }
    ASSERT_EQ(before.size(), 3) << before.join('\n').toStdString();
    ASSERT_EQ(after.size(), 2) << after.join('\n').toStdString();
    QProcessEnvironment station = env();
    station.insert("BRAXEL_RECORDS", QString("postgresql://line7@127.0.0.1:%1/line").arg(pg.port));
    ASSERT_EQ(pg.sql(before.join('\n')).first, 0) << pg.sql(before.join('\n')).second.toStdString();

    auto sims = devices({DevSim::Options(), DevSim::Options()});
    // No table yet, and this login may not make one: said as such, the records wait.
    CliRun r = cli({"flash", config(), "--ports", ports(sims), "--label", "early"}, station);
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("this login may not make the table records")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("does not answer")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("2 waiting in")) << r.out.toStdString();
    {
        // A reader with that login: the server answered, a right is missing (not "unreachable").
        records::RecordView view;
        QString error;
        ASSERT_TRUE(view.open(records::defaultRecordsFile(home.path()), station.value("BRAXEL_RECORDS"), &error));
        EXPECT_FALSE(view.source().server);
        EXPECT_TRUE(view.source().forbidden);
        EXPECT_TRUE(view.source().why.contains("this login may not")) << view.source().why.toStdString();
    }

    const CliRun setUp = cli({"records", "--set-up-server"}, shared()); // the owner's login
    ASSERT_EQ(setUp.code, 0) << setUp.out.toStdString() << setUp.err.toStdString();
    ASSERT_EQ(pg.sql(after.join('\n')).first, 0) << pg.sql(after.join('\n')).second.toStdString();
    r = cli({"flash", config(), "--ports", ports(sims), "--label", "granted"}, station);
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("4 sent to the server")) << r.out.toStdString(); // the two that waited too
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(pg.count(), 4);
    EXPECT_EQ(pg.sql("SELECT SUM(n) FROM record_sums").second.trimmed(), "4"); // counted by the owner's triggers
    const CliRun listed = cli({"records", "--csv"}, station);
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.err, QString());
    EXPECT_EQ(listed.out.count(",server,4096\r\n"), 4) << listed.out.toStdString();

    // A right taken away: the station's, then one the server's trigger needs (its
    // function's owner may no longer write the sums). The records wait, never refused.
    const struct {
        const char* name;
        const char* take, *give;
        const char* says;
    } lost[] = {
        {"the station's insert", "REVOKE INSERT ON records FROM line7", "GRANT INSERT ON records TO line7",
         "this login may not insert a record there"},
        {"the trigger's", "CREATE ROLE nobody_here; ALTER FUNCTION record_sums_kept() OWNER TO nobody_here",
         "ALTER FUNCTION record_sums_kept() OWNER TO braxel; DROP ROLE nobody_here", "permission denied for table record_sums"},
    };
    for (const auto& c : lost) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(pg.sql(c.take).first, 0);
        r = cli({"flash", config(), "--ports", sims[0]->portPath(), "--label", c.name}, station);
        EXPECT_EQ(r.code, 0) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("1 waiting in") && r.out.contains(c.says)) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("refused")) << r.out.toStdString();
        const QStringList journal = csv(env());
        for (const QString& line : journal.mid(1)) {
            if (field(line, "label") == c.name) {
                EXPECT_EQ(field(line, "stored"), "waiting") << line.toStdString();
            }
        }
        ASSERT_EQ(pg.sql(c.give).first, 0);
        const CliRun pushed = cli({"records", "--push"}, station);
        EXPECT_EQ(pushed.code, 0) << pushed.out.toStdString() << pushed.err.toStdString();
        EXPECT_TRUE(pushed.out.startsWith("1 record(s) sent")) << pushed.out.toStdString();
    }
    EXPECT_EQ(pg.count(), 6);
    EXPECT_EQ(pg.sql("SELECT SUM(n) FROM record_sums").second.trimmed(), "6");

    // A table an older set-up made, without the firmware's size: this login may not add
    // it, and its records go there all the same, without it; the owner's set-up adds it.
    ASSERT_EQ(pg.sql("ALTER TABLE records DROP COLUMN firmware_size").first, 0);
    for (const auto& [label, size] : {std::pair{"older table", ""}, std::pair{"set up again", "4096"}}) {
        SCOPED_TRACE(label);
        if (*size) {
            ASSERT_EQ(cli({"records", "--set-up-server"}, shared()).code, 0);
        }
        r = cli({"flash", config(), "--ports", sims[0]->portPath(), "--label", label}, station);
        EXPECT_TRUE(r.out.contains("1 sent to the server")) << r.out.toStdString();
        EXPECT_EQ(r.err, QString());
        QStringList listed; // as the station lists it: the server's copy
        for (const QString& line : csv(station).mid(1))
            if (field(line, "label") == label) listed << field(line, "firmware_size");
        EXPECT_EQ(listed, QStringList{size});
    }
    EXPECT_EQ(pg.sql("SELECT label, firmware_size FROM records WHERE label IN ('older table', 'set up again') ORDER BY label").second,
              "older table|\nset up again|4096\n");
}
