#pragma once

// The scans of a count that are one sheet fed twice: each ballot's ink signature is set
// against those before it that marked the same boxes, and a pair whose strokes agree
// pixel for pixel is named. Ballots of other boxes are never compared, and a cheap look at
// the ink's amount in every box comes first, and a comparison stops at the first box whose
// strokes part, so that thousands of voters who marked alike cost little each. The signatures are kept for the whole
// count: up to about half a kilobyte a marked box.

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
    // Comparisons of the strokes made, for the benchmark.
    std::size_t compared() const { return compared_; }

private:
    struct Kept {
        std::size_t ballot;
        std::vector<int> ink;  // per box
        InkSignature signature;
    };

    // Ballots by the boxes they marked: a rescan marked the very same.
    std::map<std::vector<int>, std::vector<Kept>> byBoxes_;
    std::size_t kept_ = 0;
    std::size_t compared_ = 0;
};

}  // namespace votarel
