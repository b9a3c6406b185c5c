/*
 * Gives the subcommands one shared stream each for standard output and standard error, and turns a
 * failed run or a misused command line into a message on standard error plus the exit code to
 * return.
 */
#include "cli/cli_io.h"

#include <cstdio>

#include "cli/cli_commands.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"

namespace votarel::cli {

QTextStream& out() {
    static QTextStream stream(stdout);
    stream.setEncoding(QStringConverter::Utf8);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    stream.setEncoding(QStringConverter::Utf8);
    return stream;
}


int reportFailure(const RuntimeError& error) {
    err() << withControlsShown(errorStatusText(error)) << Qt::endl;
    return kExitFailure;
}

int reportUsage(const QString& command, const QString& problem) {
    const QString full = command.isEmpty() ? QStringLiteral("votarel-cli") : QStringLiteral("votarel-cli ") + command;
    err() << full << ": " << withControlsShown(problem) << Qt::endl
          << QStringLiteral("用法见 “%1 --help”").arg(full) << Qt::endl;
    return kExitUsage;
}

// exitCode is written only on failure. The command name fills the first place in the list, which
// Qt takes for the program name, and help is merely registered, so the caller must test for it.
bool parseCommandLine(QCommandLineParser& parser, const QString& command, const QStringList& arguments,
                      int& exitCode) {
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    if (!parser.parse(QStringList{command} + arguments)) {
        exitCode = reportUsage(command, parser.errorText());
        return false;
    }
    return true;
}

}  // namespace votarel::cli
