// Throughput of the serial worker against the simulated device.
//  1. zero-delay pseudo-terminal: blocks per second (write with acknowledgment,
//     then read with reply);
//  2. emulated 115200 8N1 line: time to write and read back 128 KiB divided by
//     the time its characters need on the wire;
//  3. the same line with a 16 ms pause inside every reply (a USB adapter's latency
//     timer): time taken divided by the wire time plus the pauses.
// Last line: blocks_per_s=N wire_ratio=R split_wire_ratio=S
//
// bench_transfer --port PORT: the device is a devsim of its own process at 115200
// ("devsim --baud 115200 --link PATH"; a COM port linked to it under Wine): the time to
// write and read back 128 KiB divided by the time its characters need on the wire, the
// same figure on Linux and on Windows. Last line: external_wire_ratio=R
#ifndef _WIN32
#include "DevSim.h"
#endif
#include "serflash/Frames.h"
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

QByteArray pattern(int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) data[i] = char(i * 7 + (i >> 8));
    return data;
}

// Writes `data` into program memory at 0 and reads it back through `w`.
Result transfer(Tarm_SER& w, const QByteArray& data) {
    QTemporaryDir dir;
    const QString fw = dir.path() + "/fw.bin", back = dir.path() + "/back.bin";
    const int bytes = int(data.size());
    QFile f(fw);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();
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
    QFile b(back);
    b.open(QIODevice::ReadOnly);
    r.ok = wrote && !w.Request_Failed && b.readAll().left(bytes) == data;
    return r;
}

#ifndef _WIN32
Result writeAndRead(double charUsec, int bytes, int pauseMs = 0) {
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
    Result r = transfer(w, pattern(bytes));
    r.chars = sim.charsIn + sim.charsOut - charsBefore;
    r.replies = sim.framesReceived - framesBefore;
    return r;
}
#endif

// The characters a write and a read-back of `bytes` put on the line: every frame sent,
// every acknowledgment, every read reply.
int64_t wireChars(int bytes) {
    const int blocks = (bytes + 127) / 128;
    uint8_t block[128] = {};
    const int64_t write = Frames::writeBlock(1, 0, block, 128, Frames::Cmd_Write).size() + 9; // "\r\n>O.K.\r\n"
    const int64_t read = Frames::command(1, 0, 128, Frames::Cmd_Read).size() + Frames::Read_Reply_Digits;
    return blocks * (write + read);
}

int external(const QString& port) {
    const int bytes = 128 * 1024;
    Tarm_SER w(port);
    w.start();
    if (!w.waitOpened(5000)) {
        std::fprintf(stderr, "bench_transfer: %s could not be opened\n", qPrintable(port));
        return 1;
    }
    const Result r = transfer(w, pattern(bytes));
    const double wireSeconds = double(wireChars(bytes)) * (10e6 / 115200.0) / 1e6;
    std::printf("%s at 115200 8N1: %d blocks, %.2f s on the wire, %.2f s taken (%s)\n", qPrintable(port), r.blocks,
                wireSeconds, r.seconds, r.ok ? "verified" : "FAILED");
    std::printf("external_blocks_per_s=%.0f external_wire_ratio=%.3f\n", r.blocks / r.seconds, r.seconds / wireSeconds);
    return r.ok ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--port") return external(QString::fromLocal8Bit(argv[2]));
#ifdef _WIN32
    std::fprintf(stderr, "usage: bench_transfer --port COMn (a devsim at 115200 on the port)\n");
    return 2;
#else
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
#endif
}
