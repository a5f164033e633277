// Time of a device update's compile: both images from ParGen.xml, and both files written.
#include "comm/ParGenFile.h"
#include "image/USaveBincc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
struct Folder {
    Folder() {
        QDir().mkpath(dir.path() + "/bin");
        ParGenValues v;
        v.Hardware_Type = "GW74390-B2";
        v.En_GAT = true;
        QFile f(dir.path() + "/ParGen.xml");
        f.open(QIODevice::WriteOnly);
        // The data may sit in the buffer until f is destroyed at the constructor's end, which
        // closes the file, so the XML is complete before a compile reads it.
        f.write(ParGen::toXml(v));
    }
    QTemporaryDir dir;
};
} // namespace

static void BM_Compile(benchmark::State& state) {
    // The folder and the TSaveBincc are made once, outside the timed loop, so only the compile is
    // measured, on an object reused by each iteration.
    Folder folder;
    TSaveBincc c;
    for (auto _ : state) {
        c.Compile_Configuration(folder.dir.path() + "/ParGen.xml");
        benchmark::DoNotOptimize(c.Bank1_Image.data());
    }
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMicrosecond);

static void BM_CompileAndSave(benchmark::State& state) {
    Folder folder;
    TSaveBincc c;
    for (auto _ : state) {
        c.Compile_Configuration(folder.dir.path() + "/ParGen.xml");
        // A non-empty return counts as failure; SkipWithError does not leave the body itself, the
        // loop stops at its next check.
        if (!c.Save_Bank_Files(folder.dir.path()).isEmpty()) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_CompileAndSave)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
