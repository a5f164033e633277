// Many devices at once: braxel-cli flash writing and reading back 32 KiB of
// firmware (and the configuration) into N simulated devices (argument, default 16:
// a line's most) at an emulated 115200 8N1 line, against the same into one device.
// Last line: parallel_ratio=R cpu_ms_per_block=C sim_cpu_ms_per_block=S
//   R: time for N devices / time for 1 (goal at most 1.10 on two cores)
//   C: braxel-cli's CPU time (all its threads) per block moved
//   S: the simulated devices' CPU time (this process) per block moved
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
    double seconds = 0, cpuMs = 0, simCpuMs = 0;
    int blocks = 0;
    bool ok = false;
};

double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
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
    const double cpuBefore = cpuMs(RUSAGE_CHILDREN), simBefore = cpuMs(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    p.start(cli, {"flash", home.path() + "/PROJECTS/Bench", "--ports", ports.join(',')});
    if (!p.waitForFinished(600000)) return {};
    Result r;
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.cpuMs = cpuMs(RUSAGE_CHILDREN) - cpuBefore;
    r.simCpuMs = cpuMs(RUSAGE_SELF) - simBefore;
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
    const int devices = argc > 1 ? QString(argv[1]).toInt() : 16;
    if (devices < 1) {
        std::fprintf(stderr, "usage: bench_production [DEVICES]   (default 16)\n");
        return 2;
    }
    const QString cli = QCoreApplication::applicationDirPath() + "/braxel-cli";
    auto show = [](int n, const Result& r) {
        std::printf("%d device%s: %d blocks in %.2f s, braxel-cli %.0f ms CPU, simulators %.0f ms CPU (%s)\n", n,
                    n == 1 ? "" : "s", r.blocks, r.seconds, r.cpuMs, r.simCpuMs, r.ok ? "verified" : "FAILED");
        std::fflush(stdout);
    };
    const Result one = flash(1, cli);
    show(1, one);
    const Result many = flash(devices, cli);
    show(devices, many);
    std::printf("parallel_ratio=%.3f cpu_ms_per_block=%.3f sim_cpu_ms_per_block=%.3f\n", many.seconds / one.seconds,
                many.cpuMs / std::max(1, many.blocks), many.simCpuMs / std::max(1, many.blocks));
    return one.ok && many.ok ? 0 : 1;
}
