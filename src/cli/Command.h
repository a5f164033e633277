#pragma once

#include "common/CommandLine.h"
#include "common/ExitCodes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One braxel-cli command: its options in a parser of its own, then its work.
class Command {
public:
    virtual ~Command() = default;
    // The word that selects it ("flash").
    virtual QString name() const = 0;
    // One line for braxel-cli --help.
    virtual QString summary() const = 0;

    // Parses the command's own arguments (those after its name), answers --help and
    // mistakes, and runs it. Returns the exit code.
    int run(const QStringList& args);

protected:
    // Options, arguments, description and exit codes of the command.
    virtual void define(braxel::CommandLine& cl) const = 0;
    // The work, once the command line was taken.
    virtual int execute(const braxel::CommandLine& cl) = 0;
};

// Every command, in the order braxel-cli --help lists them.
std::vector<std::unique_ptr<Command>> allCommands();

std::unique_ptr<Command> makeCompileCommand();
std::unique_ptr<Command> makeCheckCommand();
std::unique_ptr<Command> makeFlashCommand();
std::unique_ptr<Command> makeRecordsCommand();
std::unique_ptr<Command> makeInspectCommand();
std::unique_ptr<Command> makePortsCommand();
