#pragma once

// A second, independent look at a ballot's boxes on the full-size scan, in every channel,
// so that ballots the ink-map reading may have got wrong are put before a person: boxes
// filled solid or marked in blue ballpoint or pencil, erasures, blank or turned pages.
//
// Per ballot it calibrates the box size and the offset from probe point to box centre on
// the boxes whose four borders the ink-map reading found; it then finds each box's printed
// outline near where it should be, measures the ink inside it against the paper around it,
// and calls the box marked, blank or uncertain. Its own walk over the slots, by the same
// rules, gives its own verdict. Integer arithmetic throughout, so results are the same in
// every build.

#include <QRectF>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ballot_image.h"
#include "core/recognition/ballot_reading.h"

namespace votarel {

// The bounds of the decisions, in one place. Ink is a pixel more than inkDarkerPercent
// darker than the paper in any channel; fill is the ink's share of a box's inside.
struct SecondReadingBounds {
    static constexpr int kInkDarkerPercent = 20;
    static constexpr int kBlankBelowPerMille = 12;   // a box with less ink is blank
    static constexpr int kMarkedAbovePerMille = 35;  // a box with more is marked; between, uncertain
    static constexpr int kFullAbovePerMille = 175;   // marked whether or not its outline was found
    static constexpr int kStripBlankBelowPerMille = 8;
    static constexpr int kStripWrittenAbovePerMille = 25;
    static constexpr int kWeakOutlinePerMille = 450;  // less ink on the printed line: outline not found
    static constexpr int kFaintPercent = 33;          // ink this little darker than paper is faint
    static constexpr int kErasedPercentOfOthers = 55; // a mark this much lighter than the others
    static constexpr int kCalibratedShare = 50;
    static constexpr int kTraceDarkerPercent = 7;     // a trace: lighter than ink, darker than paper
    static constexpr int kTracesAbovePerMille = 30;   // a blank box with more traces was rubbed out       // per cent of boxes that must calibrate
};

struct BoxLook {
    enum class State : std::uint8_t { Blank, Marked, Uncertain };
    State state = State::Uncertain;
    QRectF outline;    // the printed outline found, in working pixels (for the viewer)
    int fill = 0;      // ink share of the inside, per mille
    int outlineInk = 0;// ink share of the weakest side of the outline, per mille
    int traces = 0;    // share of the inside a little darker than the paper, per mille (blank boxes only)
    int darkness = 0;  // how much darker than the paper the ink inside is, per cent, on average (0 when blank)
    bool weakOutline = false, faint = false, erased = false;
    bool counts() const;  // marked, or uncertain with more ink than halfway between the bounds
};

struct SecondSlot {
    GridPlace place;  // pair 0 when the walk never came to the slot
    BoxLook a, b;
    std::optional<BoxLook> strip;  // looked at for write-in slots whose box A alone counts
};

struct SecondReading {
    BallotVerdict verdict;          // its own walk; empty when the boxes could not be read
    std::vector<SecondSlot> bySlot;  // per slot of its walk
    QStringList reasons;            // why the ballot needs a person's look; empty when it does not
    bool certain = false;           // read, and every box on its walk plainly marked or blank
    bool flagged() const { return !reasons.isEmpty(); }
};

// measurer is null when the ink-map reading could not locate the frame; specified is that
// reading's verdict or its failure.
SecondReading readSecondly(const DecodedImage& scan, const InkMap& map, BallotMeasurer* measurer,
                           const ProjectRecord& project, const Outcome<BallotVerdict>& specified);

// The reason given for a slot the two readings read differently ("第3栏两种识读不一致（…）").
inline const QString kReadingsDisagreeText = QStringLiteral("两种识读不一致");

// The Chinese name of a vote code, as reasons and the review file show it.
QString voteCodeName(int code);

}  // namespace votarel
