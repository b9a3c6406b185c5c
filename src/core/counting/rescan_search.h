#pragma once

// The scans of a count that are one sheet fed twice: each ballot's ink signature is set
// against those before it that marked the same boxes, and a pair whose strokes agree
// pixel for pixel is named. Ballots of other boxes are never compared. A rescan holds its
// ink in each box at about the same place (the boxes are placed by the sheet's print) and in
// about the same amount, which voters who marked alike seldom all do: the ballots of a box
// set are kept in order of where the middle of the first box's ink lies, only those near it
// are looked at, the amounts and places of the rest of their ink next, and the strokes
// last, stopping at the first box where they part. So thousands of voters marking alike
// cost little. The signatures are kept for the whole count: about half a kilobyte a
// marked box.

#include <cstddef>
#include <map>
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
        int ink = 0, x = 0, y = 0;
    };
    struct Kept {
        std::size_t ballot;
        std::vector<Place> places;
        InkSignature signature;
    };
    using Ballots = std::multimap<int, Kept>;  // by the first box's x

    // Ballots by the boxes they marked: a rescan marked the very same.
    std::map<std::vector<int>, Ballots> byBoxes_;
    std::size_t kept_ = 0;
    std::size_t compared_ = 0;
};

}  // namespace votarel
