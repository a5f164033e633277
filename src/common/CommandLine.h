#pragma once

#include <QCommandLineParser>
#include <QHash>
#include <QString>
#include <QStringList>

namespace braxel {

// The one way our programs read their command lines, on QCommandLineParser:
// unknown options, missing values, options given twice and wrong numbers of
// arguments are refused alike, in one line that names the option and what is
// wrong. "--opt VALUE" and "--opt=VALUE" both work; a value that begins with
// "--" counts as missing unless it is given as "--opt=VALUE".
class CommandLine {
public:
    // `program` is how the help and the refusals name it ("braxel-cli flash").
    CommandLine(const QString& program, const QString& description);

    // A switch, or an option with a value when `valueName` is given.
    void addOption(const QStringList& names, const QString& description, const QString& valueName = {});
    // The arguments that are not options, in order; the last `optional` of them may be left out.
    void addArgument(const QString& name, const QString& description, bool optional = false);
    // Everything after the first argument is left to someone else (a command's own parser).
    void passRestOn() { m_passRestOn = true; }
    // Appended to the generated help (exit codes, environment, examples).
    void setEpilogue(const QString& text) { m_epilogue = text; }
    QString epilogue() const { return m_epilogue; }

    enum class Outcome { Run, Help, Version, Refused };
    // Parses `args` (without the program's own name). With Refused, error() holds the line.
    Outcome parse(const QStringList& args);
    // Parses, and answers help, version and refusals on the terminal. Returns -1 when
    // the program should go on, else the exit code.
    int handle(const QStringList& args, const QString& versionLine);

    QString error() const { return m_error; }
    QString helpText() const;
    // Prints "PROGRAM: what" on stderr and returns the usage exit code.
    int refuse(const QString& what) const;

    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    QString value(const QString& name) const { return m_parser.value(name); }
    QStringList arguments() const { return m_parser.positionalArguments(); }
    QString argument(int i) const { return m_parser.positionalArguments().value(i); }

private:
    struct Argument {
        QString name;
        bool optional;
        QString description;
    };
    QCommandLineParser m_parser;
    QString m_program, m_epilogue, m_error;
    QStringList m_valueOptions; // names of the options that take a value
    QHash<QString, QString> m_canonical; // every name of an option -> its first name
    QList<Argument> m_arguments;
    bool m_passRestOn = false;
};

} // namespace braxel
