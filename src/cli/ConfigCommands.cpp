// compile and check: a configuration folder's ParGen.xml, without a device.
#include "cli/Command.h"
#include "comm/ParGenFile.h"
#include "common/Access.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"
#include "image/ValueCheck.h"
#include "lang/ULanguage.h"

#include <QDir>
#include <QFileInfo>

namespace {

using braxel::Exit;

// Both take one configuration folder; a path that is no folder, or one that cannot be
// read, is a usage error.
class ConfigFolderCommand : public Command {
protected:
    // The only positional argument, which is why folder() reads it back as argument 0.
    void addFolder(braxel::CommandLine& cl) const {
        cl.addArgument(QStringLiteral("CONFIG_FOLDER"), QStringLiteral("The configuration's folder (PROJECTS/NAME)."));
    }
    // The folder, or empty after refusing it.
    QString folder(const braxel::CommandLine& cl) const {
        // Separators and redundant parts are normalised before the test, so "PROJECTS//NAME/"
        // becomes "PROJECTS/NAME". The refusal below quotes the argument without this cleaning, so
        // the user recognises what was typed.
        const QString f = QDir::cleanPath(QDir::fromNativeSeparators(cl.argument(0)));
        const QString problem = braxel::folderProblem(f);
        if (problem.isEmpty()) return f;
        // The value refuse() returns is dropped here. The empty string is the signal, and each
        // execute() turns it into Exit::Usage without printing anything more.
        cl.refuse(QStringLiteral("CONFIG_FOLDER '%1' %2").arg(QDir::toNativeSeparators(cl.argument(0)), problem));
        return {};
    }
};

// Compiles first and saves afterwards, with the same compiler object holding the images in
// between. Values the dialog does not offer only cause warnings; an XML error or a failed save is
// what makes the exit code Exit::Config.
class CompileCommand : public ConfigFolderCommand {
public:
    QString name() const override { return QStringLiteral("compile"); }
    QString summary() const override {
        return QStringLiteral("compile a configuration into its two device images (bin/)");
    }

protected:
    void define(braxel::CommandLine& cl) const override {
        addFolder(cl);
        cl.setEpilogue(QStringLiteral("ParGen.xml may be missing: the built-in defaults are compiled then. A value the\n"
                                      "communication dialog does not offer is compiled as the device expects it, with a\n"
                                      "warning that names the key and what the image holds (see 'check').\n\n") +
                       braxel::exitCodeHelp({Exit::OK, Exit::Config, Exit::Usage}));
    }
    int execute(const braxel::CommandLine& cl) override {
        const QString dir = folder(cl);
        if (dir.isEmpty()) return code(Exit::Usage);
        TSaveBincc compiler;
        const QString parGen = braxel::joinPath(dir, QStringLiteral("ParGen.xml"));
        try {
            // Checked before compiling, so the warnings are out even when the compilation then
            // throws. An XmlError from either call ends in the handler below, before
            // Save_Bank_Files() is reached.
            const ValueCheck::Result values = ValueCheck::check(parGen);
            if (!values.present) braxel::errStream() << "warning: " << ValueCheck::Missing_Line << "\n";
            // Warnings go to standard error and do not change the exit code: a configuration with
            // three findings still prints three warnings, is compiled and can return Exit::OK.
            for (const ValueCheck::Finding& f : values.findings) braxel::errStream() << "warning: " << f.line << "\n";
            compiler.Compile_Configuration(parGen);
        } catch (const braxel::XmlError& e) {
            braxel::errStream() << e.text << "\n";
            return code(Exit::Config);
        }
        // An empty string means that saving worked; anything else is the message to show. The
        // success line below must stay behind this test, because it says the files were written.
        if (const QString failure = compiler.Save_Bank_Files(dir); !failure.isEmpty()) {
            braxel::errStream() << failure << "\n";
            return code(Exit::Config);
        }
        braxel::outStream() << "bank1.bin " << compiler.Bank1_Length << " bytes, bank2.bin " << compiler.Bank2_Length
                            << " bytes written to " << QDir::toNativeSeparators(braxel::joinPath(dir, "bin")) << "\n";
        return code(Exit::OK);
    }
};

// Joins two separate tests: ValueCheck's findings, one line each, and the dialog's own rule, which
// reports a single number. "OK" and Exit::OK need both to be silent, except that a missing
// ParGen.xml ends the command earlier with Exit::OK.
class CheckCommand : public ConfigFolderCommand {
public:
    QString name() const override { return QStringLiteral("check"); }
    QString summary() const override {
        return QStringLiteral("say OK, or every value the device would not get as written");
    }

protected:
    void define(braxel::CommandLine& cl) const override {
        addFolder(cl);
        cl.setEpilogue(QStringLiteral(
                           "Prints one line for every key that goes into the device image of the configuration's\n"
                           "hardware type and holds a value the communication dialog does not offer (or is\n"
                           "missing): the key, its value and what the image will hold instead. Then the dialog's\n"
                           "own rule that fails, if one does. Without ParGen.xml the built-in defaults are\n"
                           "compiled: that is said, and not refused.\n\n") +
                       braxel::exitCodeHelp({Exit::OK, Exit::Config, Exit::Usage}));
    }
    int execute(const braxel::CommandLine& cl) override {
        const QString dir = folder(cl);
        if (dir.isEmpty()) return code(Exit::Usage);
        const QString parGen = braxel::joinPath(dir, QStringLiteral("ParGen.xml"));
        // Both results are declared outside the try block because they are used after it, once
        // reading has succeeded.
        ParGenValues values;
        ValueCheck::Result checked;
        try {
            checked = ValueCheck::check(parGen);
            // The file is read a second time because check() hands back findings, while
            // Controllo_Dati() needs the values themselves. An XmlError from either read prints
            // its text alone, with no partial list of findings before it.
            values = ParGen::readForDialog(parGen);
        } catch (const braxel::XmlError& e) {
            braxel::errStream() << e.text << "\n";
            return code(Exit::Config);
        }
        // Without the file there is nothing of the user's to judge, so the dialog's rule is
        // skipped too. The line goes to standard output as the result of the check, whereas
        // compile prints it as a warning on standard error.
        if (!checked.present) {
            braxel::outStream() << ValueCheck::Missing_Line << "\n";
            return code(Exit::OK);
        }
        for (const ValueCheck::Finding& f : checked.findings) braxel::outStream() << f.line << "\n";
        // The language has to be loaded before L() below can turn the number of a failed rule into
        // its text.
        ULanguage::Load_Default_Language();
        // 0 means that the rule holds. Any other number is also the key of the message, so it must
        // reach L() unchanged.
        const int failed = ParGen::Controllo_Dati(values);
        if (failed != 0) braxel::outStream() << ULanguage::L(failed) << "\n";
        // Both conditions are needed: with one finding and failed == 0, the finding was printed
        // above, "OK" must not follow it, and the command returns Exit::Config.
        if (failed == 0 && checked.findings.isEmpty()) {
            braxel::outStream() << "OK\n";
            return code(Exit::OK);
        }
        return code(Exit::Config);
    }
};

} // namespace

std::unique_ptr<Command> makeCompileCommand() { return std::make_unique<CompileCommand>(); }
std::unique_ptr<Command> makeCheckCommand() { return std::make_unique<CheckCommand>(); }
