/*
 * Puts a filter in front of Qt's message handler that drops one locale warning and hands the rest
 * to the handler it replaced.
 */
#include "core/base/locale_notice.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace votarel {

namespace {

QtMessageHandler previousHandler = nullptr;

void withoutLocaleSwitchNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Detected locale \"")) &&
        message.contains(QLatin1String("Qt depends on a UTF-8 locale")))
        return;
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void quietenLocaleSwitchNotice() {
    // A second installation would store the filter as its own predecessor, and the next message
    // would recurse without end.
    if (previousHandler != nullptr) return;
    previousHandler = qInstallMessageHandler(withoutLocaleSwitchNotice);
}

}  // namespace votarel
