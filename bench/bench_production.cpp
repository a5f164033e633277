// Many devices at once: braxel-cli flash writing and reading back 32 KiB of
// firmware (and the configuration) into 8 simulated devices at an emulated
// 115200 8N1 line, against the same into one device.
// Last line: parallel_ratio=R cpu_ms_per_block=C
//   R: time for 8 devices / time for 1 (goal at most 1.15 on two cores)
//   C: braxel-cli's CPU time (all its threads) per block moved
#include "DevSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
struct Result {
    double seconds = 0, cpuMs = 0;
    int blocks = 0;
    bool ok = false;
};

double childCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

Result flash(int devices, const QString& cli) {
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/MASTER");
    QDir().mkpath(home.path() + "/PROJECTS/Bench/bin");
    QFile fw(home.path() + "/MASTER/sim74390.sim");
    fw.open(QIODevice::WriteOnly);
    QByteArray data(32 * 1024, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 13 + (i >> 8));
    fw.write(data);
    fw.close();

    DevSim::Options line;
    line.charUsec = 10e6 / 115200.0;
    std::vector<std::unique_ptr<DevSim>> sims;
    QStringList ports;
    for (int i = 0; i < devices; ++i) {
        sims.push_back(std::make_unique<DevSim>(line));
        if (!sims.back()->start()) return {};
        ports << sims.back()->portPath();
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAXEL_HOME", home.path());
    env.remove("BRAXEL_RECORDS");
    p.setProcessEnvironment(env);
    const double cpuBefore = childCpuMs();
    QElapsedTimer t;
    t.start();
    p.start(cli, {"flash", home.path() + "/PROJECTS/Bench", "--ports", ports.join(',')});
    if (!p.waitForFinished(600000)) return {};
    Result r;
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.cpuMs = childCpuMs() - cpuBefore;
    r.ok = p.exitCode() == 0;
    for (const auto& s : sims) {
        r.blocks += s->readFrames + s->writeFrames;
        r.ok = r.ok && s->memory(0, 0x004000, data.size()) == data;
    }
    return r;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString cli = QCoreApplication::applicationDirPath() + "/braxel-cli";
    const Result one = flash(1, cli);
    std::printf("1 device: %d blocks in %.2f s, %.0f ms CPU (%s)\n", one.blocks, one.seconds, one.cpuMs,
                one.ok ? "verified" : "FAILED");
    const Result eight = flash(8, cli);
    std::printf("8 devices: %d blocks in %.2f s, %.0f ms CPU (%s)\n", eight.blocks, eight.seconds, eight.cpuMs,
                eight.ok ? "verified" : "FAILED");
    std::printf("parallel_ratio=%.3f cpu_ms_per_block=%.3f\n", eight.seconds / one.seconds,
                eight.cpuMs / std::max(1, eight.blocks));
    return one.ok && eight.ok ? 0 : 1;
}
