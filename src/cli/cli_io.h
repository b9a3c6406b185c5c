#pragma once

// Standard output and error of the tool: UTF-8, whatever the files use. Text that comes from
// files (names, titles, descriptions quoting them) goes through withControlsShown(), so that
// a crafted file cannot drive the terminal.

#include <QCommandLineParser>
#include <QString>
#include <QTextStream>

#include "core/base/runtime_error.h"

namespace votarel::cli {

QTextStream& out();
QTextStream& err();

// Prints the system's failure message ("发生错误:" and the description) and returns 1.
int reportFailure(const RuntimeError& error);

// Prints a usage problem and a pointer to --help, and returns 2.
int reportUsage(const QString& command, const QString& problem);

// Parses a subcommand's options (adding -h/--help); false, with exitCode set to the usage
// failure, when the line is not understood.
bool parseCommandLine(QCommandLineParser& parser, const QString& command, const QStringList& arguments,
                      int& exitCode);

// The data folder: the one named on the command line, else the program's own.
Outcome<QString> dataFolderFor(const QString& option);

// The subcommands.
int countCommand(const QStringList& arguments);
int reviewCommand(const QStringList& arguments);
int reportCommand(const QStringList& arguments);
int writeInsCommand(const QStringList& arguments);
int printCommand(const QStringList& arguments);
int synthCommand(const QStringList& arguments);
int scanCommand(const QStringList& arguments);

}  // namespace votarel::cli
