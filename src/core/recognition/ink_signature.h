#pragma once

// The voter's ink on a ballot, kept to tell one sheet scanned twice (fed again after a jam,
// scanned in a second pass, a scan saved again at another quality) from two sheets that
// voters marked alike. For each marked box: which pixels, at twice the working resolution,
// are ink in and just around it once the print (the box's outline, the form's lines) is
// taken away, the box placed where the sheet's blank boxes say it is. Two scans of one
// sheet hold the same strokes to within a pixel; two voters' crosses in the same boxes part
// somewhere along their strokes.
//
// Only ballots with at least kLeastMarksCompared marked boxes and written names are
// compared: a single cross
// does not name its sheet among hundreds of voters at this resolution (two voters' crosses
// of a like slant and place agree as closely as a rescan does), and two barely do. A ballot
// without ink has no signature, so the print alone never makes two ballots alike.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace votarel {

inline constexpr int kInkPatchSize = 64;  // pixels a side, centred on the box
inline constexpr int kInkFine = 2;        // patch pixels a working pixel, each way

// A name written in a write-in strip is kept as a patch too, numbered after every box.
inline constexpr int kWriteInPatch = 1024;

struct InkPatch {
    // The box on the ballot's walk: slot index (from 0) * 2, + 1 for box B; for the name
    // written below a slot's box A, kWriteInPatch + the slot index.
    int box = 0;
    // Row y, bit x: the patch pixel at (x, y) is ink.
    std::array<std::uint64_t, kInkPatchSize> rows{};

    int ink() const;
    // Every pixel within n pixels (each way, diagonals too) of ink.
    InkPatch grown(int n = 1) const;
    // Without the pixels that are ink in other.
    InkPatch without(const InkPatch& other) const;
    // Without straight runs along a row or a column at least length long: the form's lines.
    // A voter's stroke is never drawn that straight along the form's axes.
    InkPatch withoutStraightRuns(int length) const;
    friend bool operator==(const InkPatch&, const InkPatch&) = default;
};

struct InkSignature {
    std::vector<InkPatch> patches;  // by box, in their order on the walk

    int ink() const;
    bool comparable() const;
    friend bool operator==(const InkSignature&, const InkSignature&) = default;
};

inline constexpr std::size_t kLeastMarksCompared = 3;
// Straight runs of this many patch pixels (about 4 mm on a ballot of A5 width) are print.
inline constexpr int kStraightRunPixels = 28;
// How far past its outline a mark's ink is kept, in box sides: crosses run past the printed
// outline by up to a third of the box.
inline constexpr double kMarkReach = 0.3;

// How alike two signatures are, per mille: 1000 less the larger share of either one's ink
// that lies farther than a pixel from the other's (a box marked in one only is all far).
// A rescan keeps nearly all its ink within a pixel of the first scan's; where two voters'
// strokes part, their ends lie pixels apart. 0 when either is not comparable.
int inkLikeness(const InkSignature& a, const InkSignature& b);

// Whether the likeness reaches kSameSheetPerMille; stops at the first box whose strokes
// part, as most pairs of voters' ballots do.
bool oneSheet(const InkSignature& a, const InkSignature& b);

// One signature set against many (a count's search): its patches grown by a pixel once, so
// a comparison is a few word operations a row until the strokes part.
class InkComparer {
public:
    explicit InkComparer(const InkSignature& signature);
    // As oneSheet(signature, other).
    bool oneSheet(const InkSignature& other) const { return oneSheet(other.patches, other.ink()); }
    // The same for the other's patches, by box, and their ink.
    bool oneSheet(std::span<const InkPatch> other, long long otherInk) const;

private:
    const InkSignature& signature_;
    std::vector<InkPatch> grown_;
    long long ink_ = 0;
    bool comparable_ = false;
};

// From this likeness two scans are taken for one sheet. Measured on made-up ballots of 12
// slots at 150 dpi: rescans (shifted, turned, noisier, another JPEG quality) of sheets with
// three marks at least 912, other voters' sheets with the same three boxes marked at most
// 739; with every box marked, 952 against 530.
inline constexpr int kSameSheetPerMille = 850;
// The most of a signature's ink that may lie farther than a pixel from another's for the two
// to be one sheet.
inline long long inkAllowedFar(long long ink) { return ink * (1000 - kSameSheetPerMille) / 1000; }

}  // namespace votarel
