#pragma once

// The scans of a count that are one sheet fed twice: each ballot's ink signature is set
// against those before it that marked the same boxes, and a pair whose strokes agree
// pixel for pixel is named. Ballots of other boxes are never compared. A rescan holds its
// ink in each box at about the same place (the boxes are placed by the sheet's print) and in
// about the same amount, which voters who marked alike seldom all do: the ballots of a box
// set are kept by where the middle of the first box's ink lies, only those near it are
// looked at, by the amounts and middles of their first boxes' ink several at a time, then
// of the rest, and the strokes last (against this ballot's strokes grown once), stopping at
// the first box where they part. So tens of thousands of voters marking alike cost little
// (rescan_bench). The signatures are kept for the whole count: about half a kilobyte a
// marked box.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/recognition/ink_signature.h"

namespace votarel {

class RescanSearch {
public:
    // The ballots added before whose ink says they are this one's sheet, in the order they
    // were added; the ballot is kept for those after. A signature too poor to compare is
    // neither compared nor kept.
    std::vector<std::size_t> add(std::size_t ballot, InkSignature signature);

    std::size_t kept() const { return kept_; }
    // Pairs whose strokes were compared, for the benchmark.
    std::size_t compared() const { return compared_; }

private:
    // Per box: its ink, and where the middle of its ink lies in the patch, in quarter pixels.
    struct Place {
        std::int16_t ink = 0, x = 0, y = 0;
    };
    // The kept ballots of one box set whose first box's ink has its middle in one step
    // across, each step as wide as a rescan's middle moves: a rescan is in its sheet's step
    // or the next either way. A ballot's places and patches lie one after another, so the
    // ballots of a step are looked at in the order memory holds them.
    struct Column {
        // The first boxes' places (up to kLeastMarksCompared), each
        // part in its own row of numbers: what every ballot of the step is first looked at
        // by, several ballots at a time.
        std::array<std::vector<std::int16_t>, kLeastMarksCompared> leadInk, leadX, leadY;
        std::vector<std::size_t> ballots;
        std::vector<long long> inks;
        std::vector<Place> rest;                   // the places of the boxes past those, ballot after ballot
        std::vector<InkPatch> patches;             // the boxes' and any written names'
        std::vector<std::uint32_t> patchStart{0};  // where each ballot's patches begin, and the end
    };
    using Alike = std::unordered_map<int, Column>;  // by step

    // Ballots by the boxes they marked: a rescan marked the very same.
    std::map<std::vector<int>, Alike> byBoxes_;
    std::size_t kept_ = 0;
    std::size_t compared_ = 0;
};

}  // namespace votarel
