#include "helpers.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {
struct CliRun { int code; QString out, err; };
CliRun cli(const QStringList& args) {
    QProcess p;
    p.start(QString(BRAXEL_BIN_DIR) + "/braxel-cli", args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
} // namespace

TEST(Cli, CompileWritesBothImagesOrFailsWithoutTouchingThem) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/bin");
    CliRun r = cli({"compile", dir.path()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray bank1 = readFile(dir.path() + "/bin/bank1.bin");
    EXPECT_EQ(bank1.size(), 2048);
    EXPECT_EQ(bank1.right(4).toHex(), "820d0000");
    EXPECT_EQ(readFile(dir.path() + "/bin/bank2.bin").toHex(), "0900000900000303");

    for (const char* bad : {"<Par_Gen><unclosed>", "<Par_Gen></Par_Gen><Par_Gen></Par_Gen>"}) {
        writeFile(dir.path() + "/ParGen.xml", bad);
        r = cli({"compile", dir.path()});
        EXPECT_EQ(r.code, 1) << bad;
        EXPECT_TRUE(r.err.contains("ParGen.xml")) << r.err.toStdString();
        EXPECT_EQ(readFile(dir.path() + "/bin/bank1.bin"), bank1) << bad;
        EXPECT_EQ(readFile(dir.path() + "/bin/bank2.bin").toHex(), "0900000900000303") << bad;
    }

    QTemporaryDir noBin;
    r = cli({"compile", noBin.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("bank1.bin")) << r.err.toStdString();
}

TEST(Cli, CheckHelpVersionAndUsage) {
    QTemporaryDir dir;
    EXPECT_EQ(cli({"check", dir.path()}).out, "OK\n");
    writeFile(dir.path() + "/ParGen.xml",
              "<Par_Gen><Hardware_Type>GW74390-A1 (with Ethernet Port)</Hardware_Type>"
              "<Ethernet_SM2>300</Ethernet_SM2></Par_Gen>");
    const CliRun r = cli({"check", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Error Ethernet!! SubNet Mask 2 must be between 0 and 255\n");
    EXPECT_EQ(cli({"--version"}).out, "braxel-cli 2.003\n");
    EXPECT_TRUE(cli({"--help"}).out.contains("compile CONFIG_FOLDER"));
    const CliRun bad = cli({"build", dir.path()});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains("'build'"));
    EXPECT_EQ(cli({"compile"}).code, 2);
}

// braxel takes Qt's own options (-platform, -style) and passes over anything else.
TEST(Cli, BraxelStartsWithQtOptionsAndIgnoresOtherArguments) {
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAXEL_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    p.setProcessEnvironment(env);
    p.start(QString(BRAXEL_BIN_DIR) + "/braxel", {"-platform", "offscreen", "-style", "fusion", "--no-such-option"});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString(); // still running: the window is up
    p.terminate();
    p.waitForFinished(5000);
    EXPECT_EQ(p.readAllStandardError(), QByteArray());
}
