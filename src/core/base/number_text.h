#pragma once

// Reading numbers from file fields and text boxes, and writing them back, in one place.
//
// Strict fields must hold a decimal number and nothing else (spaces around it allowed);
// anything else is a type mismatch (13). Lenient fields take the number at the start of
// the text and ignore the rest; text that does not start with a number counts as 0.
// Both round to the nearest integer with halves to even before the range check.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace votarel {

// The decimal number the whole text holds, allowing spaces around it; nullopt otherwise.
std::optional<double> parseStrictNumber(QStringView text);

// The number at the start of the text (after leading spaces and tabs), or 0.
double leadingNumber(QStringView text);

// Strict fields: failure 13 when not a number, 6 when out of range.
std::int16_t strictInt16(QStringView text);
std::int32_t strictInt32(QStringView text);

// A whole number written in decimal digits alone (no sign, point or exponent) within
// [least, most]: what a command-line option takes. nullopt otherwise.
std::optional<int> parseWholeNumber(QStringView text, int least, int most);

// Lenient fields: failure 6 when out of range.
std::int16_t lenientInt16(QStringView text);

// The shortest decimal text that reads back as the same value: 12, 2.5, -0.125.
QString formatShortest(double value);

// A per mille shown as a percentage with one decimal, exactly: 24 gives "2.4%", -5 "-0.5%".
QString perMilleText(int perMille);

// The general number format of the run log: up to 15 significant digits, the given
// decimal separator, and no zero before the separator: 12.5, .5, -.25, 1E+20.
QString formatGeneral(double value, QChar decimalPoint = u'.');

}  // namespace votarel
