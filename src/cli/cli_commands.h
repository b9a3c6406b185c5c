#pragma once

// The subcommands of votarel-cli, each in its own file, and the exit codes they share.

#include <QStringList>

namespace votarel::cli {

// Exit codes of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Whether a command line paints (print, synth) and so needs a GUI application for fonts.
bool needsGuiApplication(const QStringList& arguments);

// Runs one command line (without the program name) and returns the exit code.
int run(const QStringList& arguments);

}  // namespace votarel::cli
