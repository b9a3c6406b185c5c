#include "core/counting/rescan_search.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace votarel {

namespace {

// The ink of each box: the same strokes hold about as much however they were scanned.
std::vector<int> inkPerBox(const InkSignature& signature) {
    std::vector<int> ink;
    for (const InkPatch& patch : signature.patches) ink.push_back(patch.ink());
    return ink;
}

// Within a third either way, far more than noise and JPEG move the amount.
bool aboutAsMuchInk(const std::vector<int>& a, const std::vector<int>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] * 3 < b[i] * 2 || b[i] * 3 < a[i] * 2) return false;
    return true;
}

}  // namespace

std::vector<std::size_t> RescanSearch::add(std::size_t ballot, InkSignature signature) {
    std::vector<std::size_t> found;
    if (!signature.comparable()) return found;
    std::vector<int> boxes;
    for (const InkPatch& patch : signature.patches) boxes.push_back(patch.box);
    std::vector<int> ink = inkPerBox(signature);
    std::vector<Kept>& alike = byBoxes_[boxes];
    for (const Kept& other : alike) {
        if (!aboutAsMuchInk(ink, other.ink)) continue;
        ++compared_;
        if (oneSheet(signature, other.signature)) found.push_back(other.ballot);
    }
    alike.push_back({ballot, std::move(ink), std::move(signature)});
    ++kept_;
    return found;
}

}  // namespace votarel
