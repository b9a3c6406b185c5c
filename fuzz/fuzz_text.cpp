// Arbitrary text through the scrambler (both ways), the number readers, the record readers
// of the summary and the viewers, the run log's ballot lines, and the layout files of the
// form designs.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/number_text.h"
#include "core/counting/ballot_summary.h"
#include "core/recognition/ballot_reading.h"
#include "core/storage/line_scrambler.h"
#include "forms/form_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    using namespace votarel;

    const QString scrambled = scrambleLine(kKeyPhrase, text, true);
    const QString back = scrambleLine(kKeyPhrase, scrambled, false);
    QString printable;
    for (const QChar c : text)
        if (c.unicode() >= 32 && c.unicode() <= 126) printable.append(c);
    if (back != printable) std::abort();  // scrambling must always be undone

    (void)guard([&] { return strictInt16(text); });
    (void)guard([&] { return lenientInt16(text); });
    (void)formatGeneral(leadingNumber(text));

    (void)voteCodesOf(text);
    std::int16_t selected = 0;
    (void)guard([&] { return classifyRecord(text, 2, selected); });

    const auto line = guard([&] { return parseBallotLine(text); });
    if (line && line.value() && (line.value()->fileName.contains(u'/') || line.value()->fileName == u".."))
        std::abort();  // a ballot line may name only a plain file

    const auto layout = parseFormLayout(bytes);
    if (layout) (void)guard([&] { return templateLinesFor(layout.value()); });
    return 0;
}
