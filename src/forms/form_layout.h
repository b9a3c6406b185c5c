#pragma once

// A form design as written by hand in the repository (JSON), from which the shipped
// templates are made. Keys: title, recogParams (9), maxPersons, colCount, rowCount,
// refHeight, refWidth, xlsRowOffset, xlsNameCol, colOffsets, rowOffsets, headerLines, and
// optionally print: {page: [w, h], frameLeft, frameTop, box, line, frameLine, names, titleTop}
// in millimetres, names "below" or "left".

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "forms/print_layout.h"

namespace votarel {

struct FormLayout {
    QString title;
    std::array<long long, 9> recogParams{};
    long long maxPersons = 0;
    long long colCount = 0;
    long long rowCount = 0;
    long long refHeight = 0;
    long long refWidth = 0;
    long long xlsRowOffset = 0;
    long long xlsNameCol = 0;
    std::vector<long long> colOffsets;
    std::vector<long long> rowOffsets;
    QStringList headerLines;
    std::optional<PrintLayout> print;  // written after the header lines, where loading never reads
};

// Parses the JSON text of a layout; failure 5 says what is wrong and where.
Outcome<FormLayout> parseFormLayout(const QByteArray& json);

// The template's plain lines for a layout, checked so that projects made from it load:
// counts that match the offsets, numbers in range, at most 15 lines. Raises.
QStringList templateLinesFor(const FormLayout& layout);

}  // namespace votarel
