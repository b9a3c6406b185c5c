#pragma once

// The first five lines of project and template files are stored scrambled: each printable
// ASCII character is shifted by a number drawn from a pseudo-random sequence that a hash
// of the key phrase seeds. The k-th printable character of every line gets the same shift,
// so scrambling is undone by shifting back.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <string_view>

namespace votarel {

// The key phrase shared by every reader and writer of project and template files.
inline constexpr std::string_view kKeyPhrase = "votarel.ballots.count.key.v1.2.0";

// The deterministic generator behind the shifts. It is fixed (a 32-bit xorshift) so that
// files are exchangeable between builds; changing it makes every existing file unreadable.
class ShiftGenerator {
public:
    // A negative argument puts the generator into a fixed state.
    void reset(std::int32_t argument);
    void seed(std::int32_t value);
    // The next value r, 0 <= r < 1, in single precision.
    float next();

private:
    static constexpr std::uint32_t kFixedState = 0x2545F491u;
    std::uint32_t state_ = kFixedState;
};

// Folds an ASCII key phrase into 32 bits. Raises overflow (6) only for non-ASCII keys.
std::int32_t keyHash(std::string_view keyPhrase);

// Scrambles (scramble = true) or unscrambles a line. Characters outside codes 32..126 are
// dropped without drawing a shift, so the result is never longer than text.
QString scrambleLine(std::string_view keyPhrase, QStringView text, bool scramble);

}  // namespace votarel
