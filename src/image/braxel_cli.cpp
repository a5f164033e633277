// braxel-cli: the configurator's compiler and validation for scripts, no window.
#include "comm/ParGenFile.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"
#include "lang/ULanguage.h"
#include "production/DeviceCheck.h"
#include "production/Flash.h"
#include "state/UComon.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

const char* const kUsage =
    "Usage: braxel-cli COMMAND CONFIG_FOLDER\n"
    "\n"
    "Commands:\n"
    "  compile CONFIG_FOLDER  compile CONFIG_FOLDER/ParGen.xml (built-in defaults when it is\n"
    "                         missing) into CONFIG_FOLDER/bin/bank1.bin and bank2.bin\n"
    "  check CONFIG_FOLDER    apply the communication dialog's validation to ParGen.xml;\n"
    "                         prints OK, or the first failing message\n"
    "  flash CONFIG_FOLDER --ports PORT[,PORT...] [--what both|firmware|configuration]\n"
    "        [--no-read-back] [--label TEXT]\n"
    "                         write up to 16 devices at once, each with a record\n"
    "                         (braxel-cli flash --help)\n"
    "  records [--since DATE] [--port PORT] [--csv]\n"
    "                         list the production record, newest last\n"
    "  inspect PORT [--config CONFIG_FOLDER] [--master] [--json]\n"
    "                         what the device holds: protection, settings, firmware\n"
    "                         (braxel-cli inspect --help)\n"
    "\n"
    "Options:\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit codes: 0 success, 1 the file could not be read, written or validated, 2 usage error.\n";

// Reports on the error stream and returns exit code 2, so that a caller can write "return
// usageError(...)" and leave standard output to results.
int usageError(const QString& what) {
    braxel::errStream() << "braxel-cli: " << what << "\n" << "Try 'braxel-cli --help'.\n";
    return 2;
}

// Runs in two stages, build and save, and either one can end with exit code 1.
int compile(const QString& folder) {
    TSaveBincc compiler;
    try {
        // A file that is not well-formed throws before anything is built, so the bank files
        // already in bin stay untouched. A missing file does not throw and compiles the defaults.
        compiler.Compile_Configuration(braxel::joinPath(folder, QStringLiteral("ParGen.xml")));
    } catch (const braxel::XmlError& e) {
        braxel::errStream() << e.text << "\n";
        return 1;
    }
    // Both files are attempted even if the first fails, so exit code 1 can still leave one new
    // image on disk next to an old one.
    const QString failure = compiler.Save_Bank_Files(folder);
    if (!failure.isEmpty()) {
        braxel::errStream() << failure << "\n";
        return 1;
    }
    braxel::outStream() << "bank1.bin " << compiler.Bank1_Length << " bytes, bank2.bin " << compiler.Bank2_Length
          << " bytes written to " << QDir::toNativeSeparators(braxel::joinPath(folder, "bin")) << "\n";
    return 0;
}

// A file that cannot be parsed is reported on the error stream, a failed validation on standard
// output. Both return 1, so a script has to look at the stream to tell them apart.
int check(const QString& folder) {
    ParGenValues values;
    try {
        values = ParGen::readForDialog(braxel::joinPath(folder, QStringLiteral("ParGen.xml")));
    } catch (const braxel::XmlError& e) {
        braxel::errStream() << e.text << "\n";
        return 1;
    }
    // Controllo_Dati returns the index of a text, and L() gives an empty text while the table is
    // not loaded. The built-in texts are used, so the output does not depend on a chosen language.
    ULanguage::Load_Default_Language();
    const int failed = ParGen::Controllo_Dati(values);
    if (failed == 0) {
        braxel::outStream() << "OK\n";
        return 0;
    }
    braxel::outStream() << ULanguage::L(failed) << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // These three commands are dispatched before the general options are looked at. Otherwise
    // "flash --help" would print the general usage below and never reach the command's own help.
    if (!args.isEmpty() && args[0] == "flash") return production::runFlash(args.mid(1));
    if (!args.isEmpty() && args[0] == "records") return production::runRecords(args.mid(1));
    if (!args.isEmpty() && args[0] == "inspect") return production::runDeviceCheck(args.mid(1));
    // Found anywhere on the line, so "compile folder --help" prints the help and compiles nothing.
    if (args.contains("--help") || args.contains("-h")) {
        braxel::outStream() << kUsage;
        return 0;
    }
    if (args.contains("--version")) {
        braxel::outStream() << "braxel-cli " << UComon::Software_Version << "\n";
        return 0;
    }
    if (args.isEmpty()) return usageError("missing COMMAND: expected 'compile', 'check', 'flash', 'records' or 'inspect'");
    const QString command = args[0];
    // The name is checked before the argument count, so a mistyped command is reported as unknown
    // even when its folder is missing too.
    if (command != "compile" && command != "check")
        return usageError(
            QStringLiteral("unknown COMMAND '%1': expected 'compile', 'check', 'flash', 'records' or 'inspect'").arg(command));
    if (args.size() < 2) return usageError(QStringLiteral("missing CONFIG_FOLDER after '%1'").arg(command));
    if (args.size() > 2)
        return usageError(QStringLiteral("unexpected argument '%1': expected only CONFIG_FOLDER").arg(args[2]));
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(args[1]));
    // The folder must already exist for both commands. The message quotes the argument as typed,
    // not the cleaned path.
    if (!QDir(folder).exists())
        return usageError(QStringLiteral("CONFIG_FOLDER '%1' is not a folder").arg(args[1]));
    // Only "compile" and "check" get this far, so whatever is not the first is the second.
    return command == "compile" ? compile(folder) : check(folder);
}
