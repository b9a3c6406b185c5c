#pragma once

// Standard output and error of the tool: UTF-8, whatever the files use.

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

}  // namespace votarel::cli
