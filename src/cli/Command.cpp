/*
 * Takes one braxel-cli command from its arguments to its exit code, and builds the command list,
 * which the caller owns.
 */
#include "cli/Command.h"

#include "common/Paths.h"
#include "common/Version.h"

int Command::run(const QStringList& args) {
    braxel::CommandLine cl(QStringLiteral("braxel-cli ") + name(), summary());
    define(cl);
    // After define(), so an epilogue set there stays, ahead of the folder help.
    cl.setEpilogue(cl.epilogue() + u'\n' + braxel::programFolderHelp());
    // Zero or more is already the exit code; a negative result goes on to execute().
    if (const int r = cl.handle(args, QStringLiteral("braxel-cli ") + QString::fromLatin1(braxel::kVersion)); r >= 0) return r;
    return execute(cl);
}

std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> all;
    all.push_back(makeCompileCommand());
    all.push_back(makeCheckCommand());
    all.push_back(makeFlashCommand());
    all.push_back(makeRecordsCommand());
    all.push_back(makeInspectCommand());
    all.push_back(makePortsCommand());
    return all;
}
