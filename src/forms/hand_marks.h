#pragma once

// Marks as a hand draws them with a ballpoint pen, modelled on real marks cut from real
// scans rather than on the instructions: strokes 0.25 to 0.45 mm wide whatever the size of the
// box; crosses of two strokes, each slanted 20 to 60 degrees, off the box's centre by up to a
// fifth of the box, whose ends often run past the printed outline by up to 35% of the box;
// loops drawn through the box; single slashes; the pen pressing harder and lighter along a
// stroke. And marks a person must judge: a cross scribbled over to cancel it, a ring drawn
// round a box with nothing inside, one stroke through both boxes of a slot.

#include <QColor>
#include <QPointF>
#include <random>
#include <vector>

#include "forms/ballot_painter.h"

namespace votarel {

enum class HandMark { Cross, Loop, Slash, Cancelled, Ring, Through };

// Whether a person must judge the mark: it says neither plainly yes nor plainly no.
constexpr bool isDoubtful(HandMark mark) {
    return mark == HandMark::Cancelled || mark == HandMark::Ring || mark == HandMark::Through;
}

// The pieces of one mark in a box (each a traced path with its own pressure). toOther is the
// offset from this box's centre to the box a stroke through two boxes ends in, in box sizes.
std::vector<PenMark> handMark(HandMark kind, int slot, bool boxA, QPointF toOther, double strokeMm, const QColor& colour,
                              std::mt19937& random);

// One voter's ballot: crosses (a loop now and then) in box A of the slots given, with the
// voter's own pen and stroke width; the same voter number always gives the same marks.
BallotMarks voterCrosses(unsigned voter, const std::vector<int>& marked);

}  // namespace votarel
