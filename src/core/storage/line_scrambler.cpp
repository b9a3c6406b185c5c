#include "core/storage/line_scrambler.h"

#include <cmath>

#include "core/base/checked_int.h"

namespace votarel {

void ShiftGenerator::reset(std::int32_t argument) {
    if (argument < 0) state_ = kFixedState;
}

void ShiftGenerator::seed(std::int32_t value) {
    state_ ^= static_cast<std::uint32_t>(value);
    if (state_ == 0) state_ = kFixedState;  // xorshift never leaves the zero state
}

float ShiftGenerator::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // 24 bits fit a float's mantissa, so the value is exact and below 1.
    return static_cast<float>(state_ >> 8) / 16777216.0f;
}

std::int32_t keyHash(std::string_view keyPhrase) {
    std::int32_t hash = 0;
    int a = 0;
    int b = 0;
    for (const char ch : keyPhrase) {
        const double code = static_cast<unsigned char>(ch);
        const std::int32_t t1 = toInt32(std::ldexp(code, a));
        const std::int32_t t2 = toInt32(std::ldexp(code, b));
        hash = hash ^ t1 ^ t2;
        a = (a + 7) % 19;
        b = (b + 13) % 23;
    }
    return hash;
}

QString scrambleLine(std::string_view keyPhrase, QStringView text, bool scramble) {
    // A fresh generator per line gives every call the same shift sequence, and keeps
    // concurrent callers from interleaving their draws.
    ShiftGenerator generator;
    generator.reset(-1);
    generator.seed(keyHash(keyPhrase));

    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        const int code = ch.unicode();
        if (code < 32 || code > 126) continue;
        const float drawn = generator.next() * 96.0f;  // single precision, as the shifts were made
        const int shift = static_cast<int>(std::floor(drawn));
        int offset = scramble ? ((code - 32) - shift) % 95 : ((code - 32) + shift) % 95;
        if (offset < 0) offset += 95;
        result.append(QChar(static_cast<char16_t>(offset + 32)));
    }
    return result;
}

}  // namespace votarel
