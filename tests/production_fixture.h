#pragma once

// The production line's tests: a program folder of their own, simulated devices,
// braxel-cli as a process, and the record read back as CSV.
#include "DevSim.h"
#include "helpers.h"
#include "records/Records.h"

#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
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

