/*
 * Checks a command line and words the result for the terminal. Options and arguments must be
 * declared first, since parse() relies on the tables that addOption and addArgument fill. It scans
 * for missing values itself, hands the line to QCommandLineParser, then applies its own rules on
 * repeated options and argument counts. handle() turns the outcome into printed text and an exit
 * code, while helpText() reshapes the help that Qt generates.
 */
#include "common/CommandLine.h"

#include "common/ExitCodes.h"
#include "common/Terminal.h"
#include "common/TextTable.h"

#include <algorithm>


namespace braxel {

namespace {
QString dashed(const QString& name) { return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name; }
} // namespace

CommandLine::CommandLine(const QString& program, const QString& description) : m_program(program) {
    m_parser.setApplicationDescription(description);
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Going through addOption enters both names in m_canonical, so parse() counts -h and --help as
    // one option.
    addOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
}

void CommandLine::addOption(const QStringList& names, const QString& description, const QString& valueName) {
    m_parser.addOption(QCommandLineOption(names, description, valueName));
    for (const QString& n : names) m_canonical.insert(n, names.first());
    if (!valueName.isEmpty()) m_valueOptions << names;
}

void CommandLine::addArgument(const QString& name, const QString& description, bool optional) {
    m_arguments.append({name, optional, description});
    m_parser.addPositionalArgument(name, description, optional ? QStringLiteral("[%1]").arg(name) : name);
}

CommandLine::Outcome CommandLine::parse(const QStringList& args) {
    m_error.clear();
    if (m_passRestOn) m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);

    // A value option followed by nothing, or by what looks like the next option.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("--")) break;
        if (!a.startsWith(QStringLiteral("--")) || a.contains(u'=')) {
            // With m_passRestOn the first bare word ends the scan, because the options after it
            // belong to another parser.
            if (m_passRestOn && !a.startsWith(u'-')) break;
            continue;
        }
        if (!m_valueOptions.contains(a.mid(2))) continue;
        if (i + 1 >= args.size() || args[i + 1].startsWith(QStringLiteral("--"))) {
            m_error = QStringLiteral("option '%1' needs a value").arg(a);
            return Outcome::Refused;
        }
        // The value is stepped over, or it could be taken for the first bare word: with
        // m_passRestOn, "--opt VALUE cmd --x" is checked at --opt, then stops at cmd.
        ++i;
    }

    QStringList withProgram = args;
    // QCommandLineParser takes the first element for the program's name and does not parse it.
    withProgram.prepend(m_program);
    if (!m_parser.parse(withProgram)) {
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            m_error = QStringLiteral("unknown option '%1'").arg(dashed(unknown.first()));
        } else {
            // Qt's own words, in the shape of ours ("Unexpected value after '--x'.").
            QString text = m_parser.errorText();
            if (text.endsWith(u'.')) text.chop(1);
            if (!text.isEmpty()) text[0] = text[0].toLower();
            m_error = text;
        }
        return Outcome::Refused;
    }
    QStringList seen;
    for (const QString& name : m_parser.optionNames()) {
        // One option has several names (-h, --help): count the option, not the spelling.
        const QString canonical = m_canonical.value(name, name);
        // For "-h --help" both spellings map to "h", so the second one is refused as "option
        // '--help' is given twice".
        if (seen.contains(canonical)) {
            m_error = QStringLiteral("option '%1' is given twice").arg(dashed(name));
            return Outcome::Refused;
        }
        seen << canonical;
    }
    // Help and version are answered before arguments are counted, so --help works with required
    // arguments left out.
    if (m_parser.isSet(QStringLiteral("help"))) return Outcome::Help;
    // The version option exists only if the program declared it, so m_canonical is asked before
    // the parser.
    if (m_canonical.contains(QStringLiteral("version")) && m_parser.isSet(QStringLiteral("version"))) return Outcome::Version;

    const QStringList given = m_parser.positionalArguments();
    int required = 0;
    for (const Argument& a : m_arguments) required += a.optional ? 0 : 1;
    if (given.size() < required) {
        // The number of arguments given is also the index of the first one lacking: with two
        // required and one given, m_arguments[1] is named. This holds only while optional
        // arguments are declared last.
        m_error = QStringLiteral("missing %1").arg(m_arguments[given.size()].name);
        return Outcome::Refused;
    }
    if (!m_passRestOn && given.size() > m_arguments.size()) {
        m_error = QStringLiteral("unexpected argument '%1'").arg(given[m_arguments.size()]);
        return Outcome::Refused;
    }
    return Outcome::Run;
}

int CommandLine::handle(const QStringList& args, const QString& versionLine) {
    switch (parse(args)) {
    case Outcome::Run: return -1;
    case Outcome::Help:
        outStream() << helpText();
        outStream().flush();
        return 0;
    case Outcome::Version:
        outStream() << versionLine << "\n";
        outStream().flush();
        return 0;
    case Outcome::Refused: break;
    }
    return refuse(m_error);
}

int CommandLine::refuse(const QString& what) const {
    // Pending output goes out first, so that it stands before the refusal when both streams share
    // a terminal.
    outStream().flush();
    errStream() << m_program << ": " << what << " (see '" << m_program << " --help')\n";
    errStream().flush();
    return code(Exit::Usage);
}

QString CommandLine::helpText() const {
    QString text = m_parser.helpText();
    // Qt names the program by the path it was started with; the help names it as typed.
    const qsizetype lineEnd = text.indexOf(u'\n');
    QString first = text.left(lineEnd);
    const QString usage = QStringLiteral("Usage: ");
    if (first.startsWith(usage)) {
        // The program's path is cut at the first " [", where Qt's option summary begins, and
        // m_program takes its place.
        const qsizetype nameEnd = first.indexOf(QStringLiteral(" ["), usage.size());
        first = usage + m_program + (nameEnd > 0 ? first.mid(nameEnd) : QString());
    }
    text = first + text.mid(lineEnd);
    // The arguments in a column as wide as their names (Qt breaks a name longer
    // than the options' column in two).
    if (const qsizetype at = text.indexOf(QStringLiteral("\nArguments:\n")); at >= 0 && !m_arguments.isEmpty()) {
        int column = 0;
        // Four more than the longest name: two spaces of indent and at least two before the
        // description. A longest name of 6 gives column 10.
        for (const Argument& a : m_arguments) column = std::max(column, int(a.name.size()) + 4);
        // The text from this heading on is built anew, so nothing Qt wrote below it is kept.
        text = text.left(at) + QStringLiteral("\nArguments:\n");
        for (const Argument& a : m_arguments) {
            QStringList lines = wrapped(a.description, 80, QString(column, u' '));
            // The name replaces the first `column` characters of the first line; continuation
            // lines keep their indent and line up with it.
            lines[0] = QStringLiteral("  ") + a.name.leftJustified(column - 2) + lines[0].mid(column);
            text += lines.join(u'\n') + u'\n';
        }
    }
    if (!m_epilogue.isEmpty()) text += u'\n' + m_epilogue;
    // The closing newline makes the last piece of the split below empty, which ends a final
    // paragraph and gives the joined text its newline back.
    if (!text.endsWith(u'\n')) text += u'\n';
    // Paragraphs of prose (lines that begin at the margin, but for the usage line
    // and headings) are broken again to fit 80 columns; indented lines stand as written.
    QStringList out, paragraph;
    auto flush = [&] {
        if (!paragraph.isEmpty()) out += wrapped(paragraph.join(u' '), 80, QString());
        paragraph.clear();
    };
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        // A blank line, an indented line or one ending in a colon ends the paragraph gathered so
        // far and is copied unchanged.
        const bool prose = i > 0 && !l.isEmpty() && !l.at(0).isSpace() && !l.endsWith(u':');
        if (prose) {
            paragraph << l;
            continue;
        }
        flush();
        out << l;
    }
    flush();
    return out.join(u'\n');
}

} // namespace braxel
