#include "core/recognition/ballot_reading.h"

#include "core/base/checked_int.h"
#include "core/base/indexed_array.h"
#include "core/base/number_text.h"
#include "core/storage/project_file.h"

namespace votarel {

VoteCounts::VoteCounts(long long candidateCount) : candidates_(candidateCount) {
    if (candidateCount < 0) raise(ErrorNumber::SubscriptOutOfRange);
    cells_.assign(static_cast<std::size_t>(candidateCount + 1) * 5, 0);
}

std::size_t VoteCounts::index(long long candidate, long long outcome) const {
    if (candidate < 0 || candidate > candidates_ || outcome < 0 || outcome > 4)
        raise(ErrorNumber::SubscriptOutOfRange);
    return static_cast<std::size_t>(candidate * 5 + outcome);
}

void VoteCounts::increment(long long candidate, long long outcome) {
    std::int16_t& cell = cells_[index(candidate, outcome)];
    cell = (Int16(cell) + Int16(1)).raw();
}

namespace {

std::int16_t i16(long long value) { return narrowChecked<std::int16_t>(value); }

// The window of a border search, clamped to lie between two corner coordinates while
// keeping its length.
struct Window {
    std::int16_t low, high;
};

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
    std::int32_t lowLimit, highLimit;
};

bool borderAt(const InkMap& map, std::int16_t x, std::int16_t y, const Search& s, int half, int threshold) {
    if (!map.isInk(x, y)) return false;
    const bool horizontalWindow = s.dy != 0;  // searching up or down crosses a horizontal border
    const Window w = clampedWindow(horizontalWindow ? x : y, half, s.lowLimit, s.highLimit);
    int count = 0;
    for (long long k = w.low; k <= w.high; ++k)
        count += (horizontalWindow ? map.isInk(k, y) : map.isInk(x, k)) ? 1 : 0;
    return count > threshold;
}

std::int16_t findBorder(const InkMap& map, std::int16_t x, std::int16_t y, const Search& s, const ProjectRecord& project) {
    const int half = project.recogParams.lineHalfLength;
    const int threshold = project.recogParams.lineThreshold;
    const Int16 reach = Int16(2) * Int16(i16(half));
    for (Int16 d = 0; d <= reach; d += Int16(1)) {
        const std::int16_t px = (Int16(x) + Int16(i16(s.dx)) * d).raw();
        const std::int16_t py = (Int16(y) + Int16(i16(s.dy)) * d).raw();
        if (borderAt(map, px, py, s, half, threshold)) return s.dx != 0 ? px : py;
    }
    const Int16 assumed = Int16(project.recogParams.assumedBorder);
    return s.dx != 0 ? (Int16(x) + Int16(i16(s.dx)) * assumed).raw() : (Int16(y) + Int16(i16(s.dy)) * assumed).raw();
}

QString slotEntry(const BoxReading& a, const BoxReading& b, int code) {
    return QStringLiteral("%1,%2,%3,%4,%5,").arg(b.centreX).arg(b.centreY).arg(a.centreX).arg(a.centreY).arg(code);
}

int voteCodeOf(int slotCode) {
    switch (slotCode) {
        case 9: return kVoteFor;
        case 6: return kVoteAgainst;
        case 12: return kVoteAbstain;
        case 3: return kVoteVoid;
        default: return 0;  // cannot happen: two boxes always give 3, 6, 9 or 12
    }
}

}  // namespace

BoxReading readBox(const InkMap& map, const FrameGeometry& frame, const ProjectRecord& project,
                   std::int16_t colOffset, std::int16_t rowOffset) {
    BoxReading box;
    // The offsets are scaled in single precision; the subtraction is done in double.
    const float scaledRow = static_cast<float>(rowOffset) * frame.scaleY;
    const float scaledCol = static_cast<float>(colOffset) * frame.scaleX;
    const std::int16_t ty = toInt16(static_cast<double>(frame.cy[1]) - scaledRow);
    const std::int16_t tx = toInt16(static_cast<double>(frame.cx[1]) - scaledCol);
    const Int32 dx = Int32(tx) - Int32(frame.cx[1]);
    const Int32 dy = Int32(ty) - Int32(frame.cy[1]);
    box.probeY = toInt16(frame.cy[1] + dx.raw() * frame.rotSin + dy.raw() * frame.rotCos);
    box.probeX = toInt16(frame.cx[1] + dx.raw() * frame.rotCos - dy.raw() * frame.rotSin);

    const std::int16_t x = box.probeX, y = box.probeY;
    box.topY = findBorder(map, x, y, {0, -1, frame.cx[3], frame.cx[4]}, project);
    box.botY = findBorder(map, x, y, {0, 1, frame.cx[2], frame.cx[1]}, project);
    box.leftX = findBorder(map, x, y, {-1, 0, frame.cy[3], frame.cy[2]}, project);
    box.rightX = findBorder(map, x, y, {1, 0, frame.cy[4], frame.cy[1]}, project);

    box.centreX = toInt16((Int16(box.rightX) - Int16(box.leftX)).raw() / 2.0 + box.leftX);
    box.centreY = toInt16((Int16(box.botY) - Int16(box.topY)).raw() / 2.0 + box.topY);

    // The inside without 2 pixels along the upper and left borders and 3 along the others.
    Int16 ink = 0;
    const Int16 yFirst = Int16(box.topY) + Int16(2), yLast = Int16(box.botY) - Int16(3);
    const Int16 xFirst = Int16(box.leftX) + Int16(2), xLast = Int16(box.rightX) - Int16(3);
    for (long long py = yFirst.raw(); py <= yLast.raw(); ++py)
        for (long long px = xFirst.raw(); px <= xLast.raw(); ++px)
            if (map.isInk(px, py)) ink += Int16(1);
    box.inkCount = ink.raw();
    box.marked = box.inkCount >= project.recogParams.sensitivity;
    return box;
}

std::int16_t writeInStripInk(const InkMap& map, std::int16_t xa, std::int16_t ya) {
    Int16 ink = 0;
    const Int16 yFirst = Int16(ya) + Int16(40), yLast = Int16(ya) + Int16(80);
    const Int16 xFirst = Int16(xa) - Int16(2), xLast = Int16(xa) + Int16(2);
    for (long long x = xFirst.raw(); x <= xLast.raw(); ++x)
        for (long long y = yFirst.raw(); y <= yLast.raw(); ++y)
            if (map.isInk(x, y)) ink += Int16(1);
    return ink.raw();
}

BallotReading readBallot(const InkMap& map, const ProjectRecord& project, VoteCounts& counts) {
    const FrameGeometry frame = locateFrame(map, project);
    auto entries = IndexedArray<QString>::withUpperBound(project.maxPersons);
    const long long candidates = project.candidateCount;
    // Outcome flags of the named slots: (candidate 0..CandidateCount, outcome 0..4).
    VoteCounts flags(candidates);
    BallotReading reading;
    Int16 forVotes = 0;

    Int16 s = 0;
    bool walking = true;
    for (long long r = 1; walking && r <= project.rowCount && s <= Int16(project.maxPersons); r += 2) {
        for (long long c = 1; c <= project.colCount; ++c) {
            s += Int16(1);
            if (s > Int16(project.maxPersons)) {
                walking = false;
                break;
            }
            const long long ci = project.colCount + 1 - c;
            const BoxReading a = readBox(map, frame, project, project.colOffsets(ci), project.rowOffsets(project.rowCount + 1 - r));
            const BoxReading b = readBox(map, frame, project, project.colOffsets(ci), project.rowOffsets(project.rowCount - r));
            const int slotCode = (a.marked ? 1 : 4) + (b.marked ? 2 : 8);

            if (s.raw() <= candidates) {
                const int code = voteCodeOf(slotCode);
                flags.increment(s.raw(), code);
                entries(s.raw()) = slotEntry(a, b, code);
                if (code == kVoteFor) forVotes += Int16(1);
                continue;
            }
            // A write-in slot counts only when box A alone is marked and handwriting lies
            // below it; otherwise the rest of the row pair is skipped.
            if (slotCode != 9 || writeInStripInk(map, a.centreX, a.centreY) <= 15) break;
            forVotes += Int16(1);
            entries(s.raw()) = slotEntry(a, b, kVoteWriteIn);
        }
    }

    const std::vector<QString> slotEntries = entries.tail();
    reading.record = QStringList(slotEntries.begin(), slotEntries.end()).join(u'^');
    reading.forVotes = forVotes.raw();
    if (forVotes > Int16(project.electCount)) return reading;
    for (long long c = 1; c <= candidates; ++c)
        for (int k = 1; k <= 4; ++k)
            if (flags.at(c, k) != 0) counts.increment(c, k);
    reading.tallied = true;
    return reading;
}

int voteCodeValue(QStringView field) {
    const double value = leadingNumber(field);
    for (int code = kVoteFor; code <= kVoteWriteIn; ++code)
        if (value == code) return code;
    return 0;
}

std::vector<int> voteCodesOf(const QString& record) {
    std::vector<int> codes;
    for (const QStringView entry : QStringView(record).split(u'^')) {
        const auto fields = entry.split(u',');
        codes.push_back(fields.size() > 4 ? voteCodeValue(fields[4]) : 0);
    }
    return codes;
}

}  // namespace votarel
