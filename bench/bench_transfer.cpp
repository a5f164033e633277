// Throughput of the serial worker against the simulated device.
//  1. zero-delay pseudo-terminal: blocks per second (write with acknowledgment,
//     then read with reply);
//  2. emulated 115200 8N1 line: time to write and read back 128 KiB divided by
//     the time its characters need on the wire;
//  3. the same line with a 16 ms pause inside every reply (a USB adapter's latency
//     timer): time taken divided by the wire time plus the pauses.
// Last line: blocks_per_s=N wire_ratio=R split_wire_ratio=S
#include "DevSim.h"
#include "serflash/Tarm_SER.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {
struct Result {
    double seconds = 0;
    int blocks = 0;
    int64_t chars = 0;
    int replies = 0;
    bool ok = false;
};

Result writeAndRead(double charUsec, int bytes, int pauseMs = 0) {
    QTemporaryDir dir;
    const QString fw = dir.path() + "/fw.bin", back = dir.path() + "/back.bin";
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) data[i] = char(i * 7 + (i >> 8));
    QFile f(fw);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();

    DevSim::Options o;
    o.charUsec = charUsec;
    o.pauseAfterChars = 5; // inside "O.K." and near the start of a read reply
    o.pauseMs = pauseMs;
    DevSim sim(o);
    if (!sim.start()) return {};
    Tarm_SER w(sim.portPath());
    w.start();
    w.waitOpened(2000);
    const int64_t charsBefore = sim.charsIn + sim.charsOut;
    const int framesBefore = sim.framesReceived;
    QElapsedTimer t;
    t.start();
    w.File_Name = fw;
    Result r;
    if (w.Start_Write_Program_Memory(0, nullptr) != 1 || !w.waitIdle(600000)) return r;
    r.blocks += w.Block_Count;
    const bool wrote = !w.Request_Failed;
    w.File_Name = back;
    if (w.Start_Read_Program_Memory(0, uint32_t(bytes)) != 1 || !w.waitIdle(600000)) return r;
    r.blocks += w.Block_Count;
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.chars = sim.charsIn + sim.charsOut - charsBefore;
    r.replies = sim.framesReceived - framesBefore;
    QFile b(back);
    b.open(QIODevice::ReadOnly);
    r.ok = wrote && !w.Request_Failed && b.readAll().left(bytes) == data;
    return r;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int bytes = 128 * 1024;
    const Result fast = writeAndRead(0, bytes);
    const double blocksPerSecond = fast.blocks / fast.seconds;
    std::printf("zero-delay pty: %d blocks in %.3f s (%s)\n", fast.blocks, fast.seconds, fast.ok ? "verified" : "FAILED");

    const double charUsec = 10e6 / 115200.0;
    const Result wire = writeAndRead(charUsec, bytes);
    const double wireSeconds = double(wire.chars) * charUsec / 1e6;
    const double ratio = wire.seconds / wireSeconds;
    std::printf("115200 8N1: %d blocks, %lld characters, %.2f s on the wire, %.2f s taken (%s)\n", wire.blocks,
                (long long)wire.chars, wireSeconds, wire.seconds, wire.ok ? "verified" : "FAILED");
    const int pauseMs = 16;
    const Result split = writeAndRead(charUsec, bytes, pauseMs);
    const double splitWire = double(split.chars) * charUsec / 1e6 + split.replies * pauseMs / 1000.0;
    const double splitRatio = split.seconds / splitWire;
    std::printf("115200 8N1, %d ms pause in each reply: %d blocks, %.2f s on the wire with the pauses, %.2f s taken (%s)\n",
                pauseMs, split.blocks, splitWire, split.seconds, split.ok ? "verified" : "FAILED");
    std::printf("blocks_per_s=%.0f wire_ratio=%.3f split_wire_ratio=%.3f\n", blocksPerSecond, ratio, splitRatio);
    return fast.ok && wire.ok && split.ok ? 0 : 1;
}
