// braxel-station's plug-and-write: how soon a device that appears is written,
// and what probing costs while nothing is connected.
// Last line: detect_ms=D idle_cpu_pct=C gui_stall_ms=G
//   D: median time from a device's appearance to its first write frame, over
//      several appearances on one port (goal at most 400 ms)
//   C: the station's CPU use while probing 16 lines without a device for 20 s,
//      in percent of one core (goal at most 2)
//   G: the longest time the window's event loop did not run, from the window's
//      making until the record is open, with a shared server that takes the
//      connection and never answers (goal at most 50 ms)
#include "DevSim.h"
#include "station/StationWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

// The window made in this process, its record's server a loopback socket that
// completes the handshake (the kernel does, from the backlog) and never answers.
double guiStallMs() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    Home home;
    DevSim sim;
    if (!sim.start()) return -1;
    sim.disconnectDevice();
    qputenv("BRAXEL_HOME", home.dir.path().toLocal8Bit());
    qputenv("BRAXEL_RECORDS", QStringLiteral("postgresql://bench@127.0.0.1:%1/records").arg(ntohs(a.sin_port)).toLocal8Bit());
    double worst = 0;
    QElapsedTimer life, gap;
    life.start();
    {
        StationWindow window({QStringLiteral("Bench"), {sim.portPath()}, true, QStringLiteral("bench")});
        window.show();
        const double shown = double(life.nsecsElapsed()) / 1e6;
        gap.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, double(gap.nsecsElapsed()) / 1e6 - 5);
            gap.restart();
        });
        tick.start(5);
        QEventLoop loop;
        QObject::connect(&window, &StationWindow::recordReady, &loop, [&] { QTimer::singleShot(1000, &loop, &QEventLoop::quit); });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (window.recordOpening()) std::printf("the record was not open after 30 s\n");
        std::printf("window with a silent server: shown after %.0f ms, record open after %.1f s, longest stall %.1f ms\n",
                    shown, double(life.nsecsElapsed()) / 1e9, worst);
    }
    ::close(listener);
    qunsetenv("BRAXEL_RECORDS");
    qunsetenv("BRAXEL_HOME");
    return worst;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double stall = guiStallMs();
    if (stall < 0) return 1;

    // Appearance to first write frame, one port, seven devices one after another.
    std::vector<double> detect;
    {
        Home home;
        DevSim sim;
        if (!sim.start()) return 1;
        sim.disconnectDevice();
        QProcess station;
        if (!startStation(station, home, {sim.portPath()})) return 1;
        // Armed on the empty line (a slow start must not make the first device one
        // present at arming, which is held and never written).
        if (!waitFor([&] { return sim.framesUnheard >= 7; }, 60000)) {
            std::printf("the station never probed the line\n");
            return 1;
        }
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
            // Silent for a second: the port is armed again (seven probes unanswered).
            const int unheard = sim.framesUnheard;
            waitFor([&] { return sim.framesUnheard >= unheard + 7; }, 20000);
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
    std::printf("detect_ms=%.0f idle_cpu_pct=%.2f gui_stall_ms=%.1f\n", median, idlePct, stall);
    return 0;
}
