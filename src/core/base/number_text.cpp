#include "core/base/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/base/checked_int.h"

namespace votarel {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Length of the decimal number at text[pos...]: sign, digits, point, digits, and an
// exponent only when digits follow it. Zero when no digit is found.
qsizetype numberLength(QStringView text, qsizetype pos) {
    // "-.5" measures 3 and "1.e5" measures 4, but "12e+" measures 2 because the exponent has no
    // digits, and "." measures 0.
    qsizetype i = pos;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
        const qsizetype expStart = j;
        while (j < n && isDigit(text[j])) ++j;
        if (j > expStart) i = j;
    }
    return i - pos;
}

// Expects a stretch measured by numberLength, so it is never empty and holds only ASCII.
double toDouble(QStringView number) {
    std::string ascii = number.toLatin1().toStdString();
    const char* first = ascii.data();
    if (*first == '+') ++first;  // from_chars takes no plus sign
    double value = 0;
    auto [end, ec] = std::from_chars(first, ascii.data() + ascii.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Beyond double's range: a negative exponent means a value too small (zero), anything
        // else one too large (an infinity, which the range checks turn into overflow).
        const bool tiny = ascii.find("e-") != std::string::npos ||
                          ascii.find("E-") != std::string::npos;
        const double magnitude = tiny ? 0.0 : HUGE_VAL;
        return ascii.front() == '-' ? -magnitude : magnitude;
    }
    (void)end;
    return value;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::optional<double> parseStrictNumber(QStringView text) {
    qsizetype start = 0, stop = text.size();
    while (start < stop && isBlank(text[start])) ++start;
    while (stop > start && isBlank(text[stop - 1])) --stop;
    const QStringView core = text.mid(start, stop - start);
    // " 12 " passes, while "12x" and "1 2" fail because the measured number stops short of the
    // end.
    if (core.isEmpty() || numberLength(core, 0) != core.size()) return std::nullopt;
    return toDouble(core);
}

// "12abc" gives 12 and " -3.5e2kg" gives -350; text with no leading number gives 0 rather than a
// failure.
double leadingNumber(QStringView text) {
    qsizetype start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    const qsizetype length = numberLength(text, start);
    return length == 0 ? 0.0 : toDouble(text.mid(start, length));
}

// Text that is not a number, empty text included, is a type mismatch. Halves go to the even
// neighbour: "2.5" gives 2, "3.5" gives 4, and "32767.5" rounds to 32768 and overflows.
std::int16_t strictInt16(QStringView text) {
    const auto value = parseStrictNumber(text);
    if (!value) raise(ErrorNumber::TypeMismatch);
    return toInt16(*value);
}

std::int32_t strictInt32(QStringView text) {
    const auto value = parseStrictNumber(text);
    if (!value) raise(ErrorNumber::TypeMismatch);
    return toInt32(*value);
}

std::optional<int> parseWholeNumber(QStringView text, int least, int most) {
    // Nine digits reach 999999999 at most, which fits an int, so the sum below cannot overflow.
    // Leading zeros count towards the nine.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < least || value > most) return std::nullopt;
    return value;
}

// Lenient about form only: "abc" gives 0, but "70000" still overflows.
std::int16_t lenientInt16(QStringView text) { return toInt16(leadingNumber(text)); }

QString formatShortest(double value) {
    if (value == 0) return QStringLiteral("0");  // also for -0
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return QString::fromLatin1(buffer, end - buffer);
}

QString formatGeneral(double value, QChar decimalPoint) {
    QString text = QString::number(value, 'g', 15).toUpper();
    // Drops the zero before the point: 0.5 becomes ".5" and -0.25 becomes "-.25". This must
    // precede the swap of the decimal point, since it looks for a full stop.
    if (text.startsWith(QStringLiteral("0."))) text.remove(0, 1);
    else if (text.startsWith(QStringLiteral("-0."))) text.remove(1, 1);
    text.replace(u'.', decimalPoint);
    return text;
}

QString perMilleText(int perMille) {
    // Widened first, so the most negative int has a magnitude. The sign is written separately
    // because -5 / 10 is 0 and would lose it: -5 gives "-0.5%".
    const long long size = std::abs(static_cast<long long>(perMille));
    return QStringLiteral("%1%2.%3%").arg(perMille < 0 ? QStringLiteral("-") : QString()).arg(size / 10).arg(size % 10);
}

}  // namespace votarel
