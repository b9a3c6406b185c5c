/*
 * Turns an ink map into a ballot's verdict and votes. The frame is located once, and each grid
 * place is then measured only when the walk over the slots asks for it, because the decision on
 * one slot settles which place belongs to the next. The measurer stores results and failures by
 * place, so the decision can ask again for box centres without searching again. The walk sees only
 * two marks and a handwriting answer through callbacks, which keeps it independent of how these
 * were obtained. Tallying comes last, after everything that can fail in measuring.
 */
#include "core/recognition/ballot_reading.h"

#include "core/base/checked_int.h"
#include "core/base/number_text.h"
#include "core/storage/project_file.h"

namespace votarel {

namespace {

std::int16_t i16(long long value) { return narrowChecked<std::int16_t>(value); }

// The window of a border search, clamped to lie between two corner coordinates while
// keeping its length.
struct Window {
    // Both ends are inclusive, so a window of half length h holds 2h + 1 pixels.
    std::int16_t low, high;
};

// Shifts the window instead of cutting it, so that the ink threshold means the same near a corner
// as in the middle of an edge. With half 10 and limits 100 and 400, centre 105 gives 100..120 and
// centre 395 gives 380..400. The upper limit is applied last and wins: when the limits lie closer
// together than the window is long, low ends up below lowLimit.
Window clampedWindow(std::int16_t centre, int half, std::int32_t lowLimit, std::int32_t highLimit) {
    const Int16 twice = Int16(2) * Int16(i16(half));
    Int16 low = Int16(centre) - Int16(i16(half));
    Int16 high = Int16(centre) + Int16(i16(half));
    if (low < Int16(i16(lowLimit))) {
        low = i16(lowLimit);
        high = Int16(i16(lowLimit)) + twice;
    }
    if (high > Int16(i16(highLimit))) {
        high = i16(highLimit);
        low = Int16(i16(highLimit)) - twice;
    }
    return {low.raw(), high.raw()};
}

// Searches from the probe point in one direction for the first ink pixel whose window
// across the search direction holds more than P(7) ink pixels.
struct Search {
    int dx, dy;  // step direction
    // Limits of the window on the axis across the search: x coordinates when dy is set, y
    // coordinates when dx is.
    std::int32_t lowLimit, highLimit;
};

// The pixel itself must be ink before its window is counted, which spares the count on blank
// paper. The count must exceed the threshold; equalling it is not enough.
bool borderAt(const InkMap& map, std::int16_t x, std::int16_t y, const Search& s, int half, int threshold) {
    if (!map.isInk(x, y)) return false;
    const bool horizontalWindow = s.dy != 0;  // searching up or down crosses a horizontal border
    const Window w = clampedWindow(horizontalWindow ? x : y, half, s.lowLimit, s.highLimit);
    int count = 0;
    // The counter is wider than the window's ends, so it can step past an end of 32767 and leave
    // the loop.
    for (long long k = w.low; k <= w.high; ++k)
        count += (horizontalWindow ? map.isInk(k, y) : map.isInk(x, k)) ? 1 : 0;
    return count > threshold;
}

// The border's coordinate, or the assumed one when no line lies within reach.
std::int16_t findBorder(const InkMap& map, std::int16_t x, std::int16_t y, const Search& s, const ProjectRecord& project,
                        bool& found) {
    const int half = project.recogParams.lineHalfLength;
    const int threshold = project.recogParams.lineThreshold;
    const Int16 reach = Int16(2) * Int16(i16(half));
    // Starts on the probe point itself and goes outwards, so the nearest qualifying line wins.
    // With a half length of 10 it looks at distances 0 to 20.
    for (Int16 d = 0; d <= reach; d += Int16(1)) {
        const std::int16_t px = (Int16(x) + Int16(i16(s.dx)) * d).raw();
        const std::int16_t py = (Int16(y) + Int16(i16(s.dy)) * d).raw();
        if (borderAt(map, px, py, s, half, threshold)) {
            found = true;
            return s.dx != 0 ? px : py;
        }
    }
    found = false;
    const Int16 assumed = Int16(project.recogParams.assumedBorder);
    return s.dx != 0 ? (Int16(x) + Int16(i16(s.dx)) * assumed).raw() : (Int16(y) + Int16(i16(s.dy)) * assumed).raw();
}

}  // namespace

// Places the probe point on the upright template first, then turns it with the frame, searches the
// four borders from there and counts the ink between them. A border that is not found does not
// stop the reading: its assumed position is used and its bit in found stays clear.
BoxReading readBox(const InkMap& map, const FrameGeometry& frame, const ProjectRecord& project,
                   std::int16_t colOffset, std::int16_t rowOffset) {
    BoxReading box;
    // The offsets are scaled in single precision; the subtraction is done in double.
    const float scaledRow = static_cast<float>(rowOffset) * frame.scaleY;
    const float scaledCol = static_cast<float>(colOffset) * frame.scaleX;
    // Template offsets run leftwards and upwards from corner 1, the lower right one, hence the
    // subtraction. The result becomes a whole pixel here, before the rotation, and again after it;
    // merging the two conversions could move the probe point by a pixel.
    const std::int16_t ty = toInt16(static_cast<double>(frame.cy[1]) - scaledRow);
    const std::int16_t tx = toInt16(static_cast<double>(frame.cx[1]) - scaledCol);
    const Int32 dx = Int32(tx) - Int32(frame.cx[1]);
    const Int32 dy = Int32(ty) - Int32(frame.cy[1]);
    // Rotation about corner 1. With rotSin 0 and rotCos 1 the probe point is simply (tx, ty).
    box.probeY = toInt16(frame.cy[1] + dx.raw() * frame.rotSin + dy.raw() * frame.rotCos);
    box.probeX = toInt16(frame.cx[1] + dx.raw() * frame.rotCos - dy.raw() * frame.rotSin);

    const std::int16_t x = box.probeX, y = box.probeY;
    bool top = false, bottom = false, left = false, right = false;
    // Each search takes its limits from the two corners of the frame edge it heads for: 3 and 4
    // above, 2 and 1 below, 3 and 2 on the left, 4 and 1 on the right.
    box.topY = findBorder(map, x, y, {0, -1, frame.cx[3], frame.cx[4]}, project, top);
    box.botY = findBorder(map, x, y, {0, 1, frame.cx[2], frame.cx[1]}, project, bottom);
    box.leftX = findBorder(map, x, y, {-1, 0, frame.cy[3], frame.cy[2]}, project, left);
    box.rightX = findBorder(map, x, y, {1, 0, frame.cy[4], frame.cy[1]}, project, right);
    box.found = static_cast<std::uint8_t>((top ? BoxReading::kTop : 0) | (bottom ? BoxReading::kBottom : 0) |
                                          (left ? BoxReading::kLeft : 0) | (right ? BoxReading::kRight : 0));

    box.centreX = toInt16((Int16(box.rightX) - Int16(box.leftX)).raw() / 2.0 + box.leftX);
    box.centreY = toInt16((Int16(box.botY) - Int16(box.topY)).raw() / 2.0 + box.topY);

    // The inside without 2 pixels along the upper and left borders and 3 along the others.
    Int16 ink = 0;
    // Borders at rows 100 and 140 leave rows 102 to 137. Borders less than 5 pixels apart leave an
    // empty range, and the ink count is then 0.
    const Int16 yFirst = Int16(box.topY) + Int16(2), yLast = Int16(box.botY) - Int16(3);
    const Int16 xFirst = Int16(box.leftX) + Int16(2), xLast = Int16(box.rightX) - Int16(3);
    for (long long py = yFirst.raw(); py <= yLast.raw(); ++py)
        for (long long px = xFirst.raw(); px <= xLast.raw(); ++px)
            if (map.isInk(px, py)) ink += Int16(1);
    box.inkCount = ink.raw();
    box.marked = box.inkCount >= project.recogParams.sensitivity;
    return box;
}

// For a centre at (300, 500) this counts columns 298 to 302 and rows 540 to 580, so the result is
// at most 205.
std::int16_t writeInStripInk(const InkMap& map, std::int16_t xa, std::int16_t ya) {
    Int16 ink = 0;
    const Int16 yFirst = Int16(ya) + Int16(kWriteInStripTop), yLast = Int16(ya) + Int16(kWriteInStripBottom);
    const Int16 xFirst = Int16(xa) - Int16(2), xLast = Int16(xa) + Int16(2);
    for (long long x = xFirst.raw(); x <= xLast.raw(); ++x)
        for (long long y = yFirst.raw(); y <= yLast.raw(); ++y)
            if (map.isInk(x, y)) ink += Int16(1);
    return ink.raw();
}

// The template is numbered from the right and from the bottom, the walk from the left and from the
// top. With 4 columns and 6 rows, pair 1 in column 1 gives column 4 and rows 6 and 5; pair 3 gives
// rows 2 and 1.
TemplateIndex templateIndexOf(const ProjectRecord& project, GridPlace place) {
    const long long r = 2 * place.pair - 1;
    return {project.colCount + 1 - place.column, project.rowCount + 1 - r, project.rowCount - r};
}

// The map and the project are held by reference and must outlive the measurer.
BallotMeasurer::BallotMeasurer(const InkMap& map, const ProjectRecord& project)
    : map_(map), project_(project), frame_(locateFrame(map, project)) {}

// The returned reference stays good while other places are measured, since a std::map does not
// move its elements on insertion.
const BallotMeasurer::Boxes& BallotMeasurer::boxes(GridPlace place) {
    auto found = boxes_.find(place);
    if (found == boxes_.end()) {
        // Box A's row, then box B's below it; a failure of A is the place's failure.
        const TemplateIndex at = templateIndexOf(project_, place);
        // Only a starting value: every path below replaces it.
        std::variant<Boxes, RuntimeError> measured = RuntimeError::of(ErrorNumber::SubscriptOutOfRange);
        // The offsets are looked up inside the guard, so an index past the template is kept as
        // this place's failure too.
        const auto a = guard([&] {
            return readBox(map_, frame_, project_, project_.colOffsets(at.column), project_.rowOffsets(at.rowA));
        });
        if (!a) {
            measured = a.error();
        } else {
            const auto b = guard([&] {
                return readBox(map_, frame_, project_, project_.colOffsets(at.column), project_.rowOffsets(at.rowB));
            });
            if (b) measured = Boxes{a.value(), b.value()};
            else measured = b.error();
        }
        found = boxes_.emplace(place, std::move(measured)).first;
    }
    if (const auto* error = std::get_if<RuntimeError>(&found->second)) raise(*error);
    return std::get<Boxes>(found->second);
}

std::int16_t BallotMeasurer::stripInk(GridPlace place) {
    auto found = strips_.find(place);
    if (found == strips_.end()) {
        // Outside the guard: when the boxes failed, their error leaves here directly and nothing
        // is stored for the strip.
        const BoxReading& a = boxes(place).a;
        const auto ink = guard([&] { return writeInStripInk(map_, a.centreX, a.centreY); });
        std::variant<std::int16_t, RuntimeError> measured = RuntimeError::of(ErrorNumber::SubscriptOutOfRange);
        if (ink) measured = ink.value();
        else measured = ink.error();
        found = strips_.emplace(place, std::move(measured)).first;
    }
    if (const auto* error = std::get_if<RuntimeError>(&found->second)) raise(*error);
    return std::get<std::int16_t>(found->second);
}

int candidateCode(SlotLook look) {
    if (look.aMarked) return look.bMarked ? kVoteVoid : kVoteFor;
    return look.bMarked ? kVoteAgainst : kVoteAbstain;
}

// Undoes candidateCode for the four candidate votes. A write-in gives the same look as a vote for,
// so its code cannot be recovered from the look.
SlotLook lookOfCode(int code) {
    return {code == kVoteFor || code == kVoteVoid || code == kVoteWriteIn, code == kVoteAgainst || code == kVoteVoid};
}

bool handwritingIn(int stripInk) { return stripInk > 15; }

bool writeInUsed(SlotLook look, bool handwriting) { return look.aMarked && !look.bMarked && handwriting; }

std::vector<WalkedSlot> walkSlots(const ProjectRecord& project, const std::function<SlotLook(GridPlace)>& look,
                                  const std::function<int(GridPlace)>& stripInk) {
    return walkSlotsByHandwriting(project, look, [&](GridPlace place) { return handwritingIn(stripInk(place)); });
}

// The result has an entry for each slot up to maxPersons, visited or not. With 4 columns, 6 rows,
// 5 candidates and 8 persons, slots 1 to 4 fill the first pair and slots 5 and 6 begin the second.
// If write-in slot 6 is unused, it keeps its place with no vote, and slot 7 is read at pair 3,
// column 1.
std::vector<WalkedSlot> walkSlotsByHandwriting(const ProjectRecord& project, const std::function<SlotLook(GridPlace)>& look,
                                               const std::function<bool(GridPlace)>& handwriting) {
    const long long maxPersons = std::max<long long>(project.maxPersons, 0);
    std::vector<WalkedSlot> walked(static_cast<std::size_t>(maxPersons));
    long long s = 0;
    for (long long r = 1; r <= project.rowCount && s < maxPersons; r += 2) {
        for (long long c = 1; c <= project.colCount && s < maxPersons; ++c) {
            const GridPlace place{(r + 1) / 2, c};
            WalkedSlot& slot = walked[static_cast<std::size_t>(s++)];
            slot.place = place;
            const SlotLook seen = look(place);
            // s was already advanced, so it is the slot's number counted from 1. For write-ins,
            // the marks are tested before handwriting is called, so a strip that cannot be
            // measured does no harm where its answer is not needed.
            if (s <= project.candidateCount) {
                slot.code = candidateCode(seen);
                continue;
            }
            // An unused write-in slot skips the rest of its row pair.
            if (!writeInUsed(seen, seen.aMarked && !seen.bMarked && handwriting(place))) break;
            slot.code = kVoteWriteIn;
        }
    }
    return walked;
}

BallotVerdict decideBallot(BallotMeasurer& measurer, const ProjectRecord& project) {
    const auto look = [&](GridPlace place) {
        const BallotMeasurer::Boxes& boxes = measurer.boxes(place);
        return SlotLook{boxes.a.marked, boxes.b.marked};
    };
    const auto strip = [&](GridPlace place) { return static_cast<int>(measurer.stripInk(place)); };
    BallotVerdict verdict;
    for (const WalkedSlot& walked : walkSlots(project, look, strip)) {
        SlotVerdict slot{walked.code};
        // Slots without a vote keep default centres; an unvisited one has no place to look up. For
        // the others the boxes are already stored, so this call measures nothing. An abstaining
        // candidate has a code of its own and does get centres.
        if (walked.code != kNoVote) {
            const BallotMeasurer::Boxes& boxes = measurer.boxes(walked.place);
            slot.xa = boxes.a.centreX, slot.ya = boxes.a.centreY;
            slot.xb = boxes.b.centreX, slot.yb = boxes.b.centreY;
        }
        verdict.bySlot.push_back(slot);
    }
    return verdict;
}

BallotReading readBallot(const InkMap& map, const ProjectRecord& project, VoteCounts& counts) {
    BallotMeasurer measurer(map, project);
    BallotReading reading;
    reading.verdict = decideBallot(measurer, project);
    reading.record = formatRecord(reading.verdict);
    reading.forVotes = forVotesOf(reading.verdict);
    // Must stay after the steps above, so that a failure in them leaves counts unchanged. The
    // record and the number of for votes are filled in even when the ballot is not tallied.
    reading.tallied = tallyBallot(reading.verdict, project.electCount, counts);
    return reading;
}

}  // namespace votarel
