// braxel-station's plug-and-write: how soon a device that appears is written,
// and what probing costs while nothing is connected.
// Last line: detect_ms=D idle_cpu_pct=C
//   D: median time from a device's appearance to its first write frame, over
//      several appearances on one port (goal at most 400 ms)
//   C: the station's CPU use while probing 16 lines without a device for 20 s,
//      in percent of one core (goal at most 2)
#include "DevSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Home {
    QTemporaryDir dir;
    Home() {
        QDir().mkpath(dir.path() + "/MASTER");
        QDir().mkpath(dir.path() + "/PROJECTS/Bench/bin");
        QFile fw(dir.path() + "/MASTER/sim74390.sim");
        fw.open(QIODevice::WriteOnly);
        fw.write(QByteArray(4096, '\x5A'));
    }
};

bool startStation(QProcess& p, const Home& home, const QStringList& ports) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAXEL_HOME", home.dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("BRAXEL_RECORDS");
    p.setProcessEnvironment(env);
    p.start(QString(BRAXEL_BIN_DIR) + "/braxel-station", {"--config", "Bench", "--ports", ports.join(','), "--auto"});
    return p.waitForStarted();
}

// User and system time of a process, in milliseconds.
double cpuMs(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QThread::usleep(500);
    return done();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // Appearance to first write frame, one port, seven devices one after another.
    std::vector<double> detect;
    {
        Home home;
        DevSim sim;
        if (!sim.start()) return 1;
        sim.disconnectDevice();
        QProcess station;
        if (!startStation(station, home, {sim.portPath()})) return 1;
        QThread::msleep(1500);
        for (int i = 0; i < 7; ++i) {
            const int before = sim.writeFrames;
            QElapsedTimer t;
            sim.connectDevice();
            t.start();
            if (!waitFor([&] { return sim.writeFrames > before; }, 10000)) {
                std::printf("appearance %d: no write frame within 10 s\n", i + 1);
                return 1;
            }
            detect.push_back(double(t.nsecsElapsed()) / 1e6);
            std::printf("appearance %d: first write frame after %.0f ms\n", i + 1, detect.back());
            // Written whole (the configuration block last), then taken away.
            waitFor([&] { return sim.memory(0, 0x024000, 8).toHex() == "0900000900000303"; }, 20000);
            QThread::msleep(300);
            sim.disconnectDevice();
            QThread::msleep(1500); // silent for a second: the port is armed again
        }
        station.terminate();
        station.waitForFinished(10000);
    }
    std::sort(detect.begin(), detect.end());
    const double median = detect[detect.size() / 2];

    // Probing sixteen empty lines.
    double idlePct = 0;
    {
        Home home;
        std::vector<std::unique_ptr<DevSim>> sims;
        QStringList ports;
        for (int i = 0; i < 16; ++i) {
            sims.push_back(std::make_unique<DevSim>());
            if (!sims.back()->start()) return 1;
            sims.back()->disconnectDevice();
            ports << sims.back()->portPath();
        }
        QProcess station;
        if (!startStation(station, home, ports)) return 1;
        QThread::msleep(3000); // started, every port open and probing
        const double before = cpuMs(station.processId());
        QElapsedTimer t;
        t.start();
        QThread::msleep(20000);
        idlePct = (cpuMs(station.processId()) - before) / double(t.elapsed()) * 100.0;
        qint64 chars = 0;
        for (const auto& s : sims) chars += s->charsIn;
        // A probe is one read frame of 15 characters.
        std::printf("16 empty lines for %.1f s: %.1f probes a line and second\n", t.elapsed() / 1000.0,
                    double(chars) / 15.0 / 16.0 / (t.elapsed() / 1000.0 + 3.0));
        station.terminate();
        station.waitForFinished(10000);
    }
    std::printf("detect_ms=%.0f idle_cpu_pct=%.2f\n", median, idlePct);
    return 0;
}
