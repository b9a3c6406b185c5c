#pragma once

// Reads one ballot from its ink map, in two steps kept apart: measuring the boxes of the
// form (where the borders are and how much ink lies inside), and deciding from the
// measurements what the voter meant. The walk over the person slots takes the rows two at
// a time (box A "赞成" above box B "反对") and the columns from the left; an unused
// write-in slot ends its row pair, so which boxes are slot s depends on the decisions.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ballot_record.h"
#include "core/recognition/frame_location.h"
#include "core/recognition/ink_map.h"

namespace votarel {

struct ProjectRecord;

// One box as measured: its probe point, its borders (found, or assumed where no line was
// found), centre and the ink inside.
struct BoxReading {
    enum Border : std::uint8_t { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8, kAll = 15 };
    std::int16_t probeX = 0, probeY = 0;
    std::int16_t topY = 0, botY = 0, leftX = 0, rightX = 0;
    std::int16_t centreX = 0, centreY = 0;
    std::int16_t inkCount = 0;
    std::uint8_t found = 0;  // the borders found, as Border bits
    bool marked = false;     // inkCount reaches the sensitivity
};

// The box whose probe point lies at the template offsets (colOffset, rowOffset).
BoxReading readBox(const InkMap& map, const FrameGeometry& frame, const ProjectRecord& project,
                   std::int16_t colOffset, std::int16_t rowOffset);

// The write-in strip: the rows from 40 to 80 working pixels below box A's centre, where a
// voter writes the name of the person voted for.
inline constexpr int kWriteInStripTop = 40;
inline constexpr int kWriteInStripBottom = 80;

// Ink pixels of the write-in strip below box A's centre: 5 columns by 41 rows.
std::int16_t writeInStripInk(const InkMap& map, std::int16_t xa, std::int16_t ya);

// A place of the form's grid: the row pair (1 for the top two rows) and the column (1 for
// the leftmost), as the walk takes them.
struct GridPlace {
    long long pair = 0, column = 0;
    friend auto operator<=>(const GridPlace&, const GridPlace&) = default;
};

// Where a place's boxes stand on the form's template: the index into colOffsets of its
// column, and into rowOffsets of box A's row and of box B's below it. Not checked: an
// index past the template fails where it is looked up.
struct TemplateIndex {
    long long column = 0, rowA = 0, rowB = 0;
};
TemplateIndex templateIndexOf(const ProjectRecord& project, GridPlace place);

// The two boxes of a place, measured on demand and remembered. A place that cannot be
// measured (a box reaching past the image, an overflow) keeps its failure, which is raised
// only when a walk comes to that place.
class BallotMeasurer {
public:
    // Locates the frame: raises when that fails.
    BallotMeasurer(const InkMap& map, const ProjectRecord& project);

    struct Boxes {
        BoxReading a, b;
    };
    const Boxes& boxes(GridPlace place);
    std::int16_t stripInk(GridPlace place);  // below box A's centre
    const FrameGeometry& frame() const { return frame_; }

private:
    const InkMap& map_;
    const ProjectRecord& project_;
    FrameGeometry frame_;
    std::map<GridPlace, std::variant<Boxes, RuntimeError>> boxes_;
    std::map<GridPlace, std::variant<std::int16_t, RuntimeError>> strips_;
};

// What the decisions need of a place.
struct SlotLook {
    bool aMarked = false, bMarked = false;
};

// The vote of a candidate slot: A alone for, B alone against, neither abstain, both void.
int candidateCode(SlotLook look);
// The boxes a vote code stands for: A for 赞成, 另选 and 废票, B for 反对 and 废票.
SlotLook lookOfCode(int code);

// Whether the strip below box A holds handwriting by the ink-map reading: more than 15 ink
// pixels.
bool handwritingIn(int stripInk);
// A write-in slot is used when box A alone is marked and handwriting lies below it.
bool writeInUsed(SlotLook look, bool handwriting);

// The walk's outcome for slots 1 .. MaxPersons: where each was read (pair 0 when the walk
// never came to it) and its code (0 for an unused write-in or an unvisited slot).
struct WalkedSlot {
    GridPlace place;
    int code = kNoVote;
    friend bool operator==(const WalkedSlot&, const WalkedSlot&) = default;
};
// look and handwriting may raise; the walk stops there with that failure. handwriting is
// asked only of a write-in slot whose box A alone is marked.
std::vector<WalkedSlot> walkSlotsByHandwriting(const ProjectRecord& project, const std::function<SlotLook(GridPlace)>& look,
                                               const std::function<bool(GridPlace)>& handwriting);
// The same with the ink-map reading's strip ink, judged by handwritingIn.
std::vector<WalkedSlot> walkSlots(const ProjectRecord& project, const std::function<SlotLook(GridPlace)>& look,
                                  const std::function<int(GridPlace)>& stripInk);

// The verdict of the specified reading: the walk over the measured boxes, with the box
// centres where each slot was read.
BallotVerdict decideBallot(BallotMeasurer& measurer, const ProjectRecord& project);

struct BallotReading {
    BallotVerdict verdict;
    QString record;             // the verdict as written
    std::int16_t forVotes = 0;  // slots with code 1 or 5
    bool tallied = false;       // false when more persons were approved than are to be elected
};

// Reads the ballot and, when it is valid, adds its votes to counts. Raises on a failure,
// before the tallies are touched. MaxPersons must be at least 1 (the caller checks it).
BallotReading readBallot(const InkMap& map, const ProjectRecord& project, VoteCounts& counts);

}  // namespace votarel
