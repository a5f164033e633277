#pragma once

// The production line's tests: a program folder of their own, simulated devices,
// braxel-cli as a process, and the record read back as CSV.
#include "DevSim.h"
#include "helpers.h"
#include "records/Records.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>


inline QByteArray firmware(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = char(i * 29 + (i >> 9));
    return b;
}

struct CliRun {
    int code;
    QString out, err;
};

// A request and how braxel-cli answers it: its exit code and a text it says.
struct Answer {
    const char* name;
    QStringList args;
    int exit;
    const char* says;
};

class Production : public ::testing::Test {
protected:
    // Each request's exit code, and its text on standard error (or on either output).
    void expectAnswers(const QStringList& command, const std::vector<Answer>& answers, bool onStandardError) const {
        for (const Answer& a : answers) {
            const CliRun r = cli(command + a.args);
            EXPECT_EQ(r.code, a.exit) << a.name << "\n" << r.out.toStdString() << r.err.toStdString();
            EXPECT_TRUE((onStandardError ? r.err : r.out + r.err).contains(a.says))
                << a.name << "\n" << r.out.toStdString() << r.err.toStdString();
        }
    }
    void SetUp() override {
        writeFile(home.file("MASTER/sim74390.sim"), firmware(0x1000));
        QDir().mkpath(config() + "/bin"); // as the new-configuration dialog makes it
    }
    QString config() const { return home.file("PROJECTS/Line 7"); }
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("BRAXEL_HOME", home.path());
        e.remove("BRAXEL_RECORDS");
        return e;
    }
    void start(QProcess& p, const QStringList& args, const QProcessEnvironment& e) const {
        p.setProcessEnvironment(e);
        p.start(QString(BRAXEL_BIN_DIR) + "/braxel-cli", args);
        ASSERT_TRUE(p.waitForStarted());
    }
    CliRun cli(const QStringList& args, const QProcessEnvironment& e) const {
        QProcess p;
        start(p, args, e);
        p.waitForFinished(180000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    CliRun cli(const QStringList& args) const { return cli(args, env()); }
    // The records as braxel-cli lists them: header first.
    QStringList csv(const QProcessEnvironment& e) const {
        const CliRun r = cli({"records", "--csv"}, e);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.split("\r\n", Qt::SkipEmptyParts);
    }
    // One field of an RFC 4180 line.
    static QString field(const QString& line, const char* column) {
        QStringList fields{QString()};
        bool quoted = false;
        for (int i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.last() += c, ++i;
            else if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) fields << QString();
            else fields.last() += c;
        }
        return fields.value(int(records::DeviceRecord::columns().indexOf(column)));
    }
    bool noReadBackFiles() const {
        QDirIterator it(home.path(), {"*.b79"}, QDir::Files, QDirIterator::Subdirectories);
        return !it.hasNext();
    }
    std::vector<std::unique_ptr<DevSim>> devices(const std::vector<DevSim::Options>& options) {
        std::vector<std::unique_ptr<DevSim>> sims;
        for (const DevSim::Options& o : options) {
            sims.push_back(std::make_unique<DevSim>(o));
            EXPECT_TRUE(sims.back()->start());
        }
        return sims;
    }
    static QString ports(const std::vector<std::unique_ptr<DevSim>>& sims) {
        QStringList p;
        for (const auto& s : sims) p << s->portPath();
        return p.join(',');
    }
    TempHome home;
};


// A bounded soak: its seed (printed, BRAXEL_SOAK_SEED to run one again) and its
// length (BRAXEL_SOAK_SECONDS, 30 s by default); the runs it made, device by device.
struct Soak {
    explicit Soak(const char* name)
        : seed(qEnvironmentVariableIsSet("BRAXEL_SOAK_SEED") ? quint32(qEnvironmentVariableIntValue("BRAXEL_SOAK_SEED"))
                                                             : QRandomGenerator::global()->generate()),
          seconds(qEnvironmentVariableIsSet("BRAXEL_SOAK_SECONDS") ? qEnvironmentVariableIntValue("BRAXEL_SOAK_SECONDS") : 30),
          random(seed) {
        std::printf("%s seed %u, %d s\n", name, seed, seconds);
        clock.start();
    }
    bool goOn() const { return clock.elapsed() < seconds * 1000; }
    struct DeviceRun {
        QString label, port;
        bool touched; // the device received a frame
    };
    const quint32 seed;
    const int seconds;
    QRandomGenerator random;
    QElapsedTimer clock;
    std::vector<DeviceRun> runs;
};

// A PostgreSQL cluster of the test's own on loopback: made in a temporary folder,
// run as the postgres user when the test runs as root, removed at the end. The
// server is the child of a shell that reads the test's end of a pipe: when the test
// ends, however it ends (a failed check, a crash, a sanitizer's halt, a kill), the
// pipe closes and the shell stops the server and waits for it. No server outlives
// the test that started it.
class PgServer {
public:
    PgServer() {
        QDirIterator it("/usr/lib/postgresql", {"initdb"}, QDir::Files, QDirIterator::Subdirectories);
        bin = it.hasNext() ? QFileInfo(it.next()).path() : QString();
        if (bin.isEmpty()) {
            why = "no PostgreSQL server here (scripts/deps.sh installs it)";
            return;
        }
        root = ::geteuid() == 0;
        if (root) QProcess::execute("chown", {"postgres", dir.path()});
        data = dir.path() + "/data";
        const auto [c, o] = tool("initdb", {"-D", data, "--auth=trust", "-U", "braxel", "--no-sync"});
        if (c != 0) {
            why = "initdb could not run here: " + o.left(300);
            return;
        }
        static int instance = 0;
        port = 20000 + int((QCoreApplication::applicationPid() * 7 + ++instance * 131) % 20000);
        ready = true;
    }
    ~PgServer() {
        if (ready) cont(), stop();
    }
    // A tool of the server's, as its user.
    std::pair<int, QString> tool(const QString& name, const QStringList& args) const {
        QProcess p;
        if (root) p.start("runuser", QStringList{"-u", "postgres", "--", bin + "/" + name} + args);
        else p.start(bin + "/" + name, args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }
    // Starts the server and waits until it takes connections; false when it ends first.
    bool start(const QString& extra = {}) {
        stop();
        static const QString shell = QStringLiteral(R"(
"$0/postgres" -D "$1" -c listen_addresses=127.0.0.1 -c port="$2" -c unix_socket_directories="$3" -c fsync=off $4 >>"$3/log" 2>&1 &
server=$!
until "$0/pg_isready" -q -h 127.0.0.1 -p "$2"; do
  kill -0 $server 2>/dev/null || exit 1
  sleep 0.05
done
echo ready
read -r line
kill -INT $server
wait $server)");
        const QStringList args{"-c", shell, bin, data, QString::number(port), dir.path(), extra};
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (root) m_server->start("runuser", QStringList{"-u", "postgres", "--", "sh"} + args);
        else m_server->start("sh", args);
        QByteArray said;
        while (!said.contains("ready") && m_server->waitForReadyRead(60000)) said += m_server->readAllStandardOutput();
        if (said.contains("ready")) return true;
        stop();
        return false;
    }
    // A fast shutdown (SIGINT), waited for: the pipe closes and the shell stops the server.
    void stop() {
        if (!m_server) return;
        m_server->closeWriteChannel();
        if (!m_server->waitForFinished(60000)) ADD_FAILURE() << "the PostgreSQL server did not stop";
        m_server.reset();
    }
    // SQL as the server's superuser, through psql; the output without alignment.
    std::pair<int, QString> sql(const QString& statement, const QString& database = "line") const {
        return tool("psql", {"-h", "127.0.0.1", "-p", QString::number(port), "-U", "braxel", "-d", database, "-At", "-v",
                             "ON_ERROR_STOP=1", "-c", statement});
    }
    bool createDatabase() const {
        return tool("createdb", {"-h", "127.0.0.1", "-p", QString::number(port), "-U", "braxel", "line"}).first == 0;
    }
    // Every process of the cluster stopped (SIGSTOP) or let go on (SIGCONT).
    void freeze() const { signalAll("-STOP"); }
    void cont() const { signalAll("-CONT"); }
    QString url(const QString& params = {}) const {
        return QString("postgresql://braxel@127.0.0.1:%1/line%2").arg(port).arg(params.isEmpty() ? QString() : "?" + params);
    }
    int count(const QString& where = "true") const { return sql("SELECT COUNT(*) FROM records WHERE " + where).second.trimmed().toInt(); }

    bool ready = false;
    QString why, bin, data;
    int port = 0;
    QTemporaryDir dir;

private:
    void signalAll(const char* sig) const {
        QFile pidFile(data + "/postmaster.pid");
        if (!pidFile.open(QIODevice::ReadOnly)) return;
        const QString pid = QString::fromLatin1(pidFile.readLine()).trimmed();
        QProcess::execute("pkill", {sig, "-P", pid});
        QProcess::execute("kill", {sig, pid});
    }
    bool root = false;
    std::unique_ptr<QProcess> m_server; // the shell whose child the server is
};
