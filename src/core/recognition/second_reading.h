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
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ballot_reason.h"
#include "core/recognition/ink_signature.h"
#include "core/recognition/ballot_image.h"
#include "core/recognition/ballot_reading.h"
#include "core/storage/project_file.h"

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
    static constexpr int kCalibratedShare = 50;       // per cent of boxes that must calibrate
    static constexpr int kTraceDarkerPercent = 7;     // a trace: lighter than ink, darker than paper
    static constexpr int kTracesAbovePerMille = 30;   // a blank box with more traces was rubbed out
    // Marks a person must judge, from the ink just outside a box beyond what the same side of
    // the ballot's other boxes of that kind hold (the print there, the paper, the scanner).
    // A ring drawn round a box crosses the bands of at least three sides: on hand-drawn marks
    // the third-strongest side of a blank box held at most 59 per mille more than usual, of a
    // ringed box at least 131; the bound sits between.
    static constexpr int kRingSidesAbovePerMille = 95;
    // A mark scribbled over to cancel it holds more strokes, or far more ink, than the voter's
    // other marks (known from kMarksToKnowAVoter marked boxes; else a cross is assumed). Lines
    // across real crosses meet 2 strokes (1 in 25 meet 3, then with at most 378 per mille of
    // ink), across scribbled-out ones 2 to 4 (with 4 at least 317 per mille, with 3 mostly
    // above 480); a zig-zag filling every box is that voter's way of marking, not a cancel.
    // Real crosses held at most 416 per mille of ink, scribbled-out ones with 2 strokes at
    // least 573.
    static constexpr int kScribbleFillPerMille = 280;
    static constexpr std::size_t kMarksToKnowAVoter = 3;
    static constexpr int kScribbleStrokes = 40;                   // tenths
    static constexpr int kScribbleInkWithFewerStrokes = 430;      // with one stroke fewer
    static constexpr int kScribbleStrokesPercentOfUsual = 150;
    static constexpr int kScribbleInkPerMille = 450;
    // Ink past the four sides together, beyond the usual: crosses, loops and slashes running
    // past their box held at most 947 per mille (synthetic) and about 700 (real).
    static constexpr int kScribbledAroundPerMille = 1100;
    static constexpr int kScribbleInkPercentOfUsual = 140;
    // A voter marks a ballot with one pen, so ink is stroke length. Real crosses held at most
    // 177 per cent of the same voter's other crosses' ink (the middle one), scribbled-out ones
    // at least 196.
    static constexpr int kScribbleInkPercentOfOthers = 180;
    // One stroke through both boxes of a slot crosses the whole gap between them: the share of
    // the gap's rows holding ink. Crosses in both boxes that run past their outlines reach into
    // the gap from its two ends and rarely meet.
    static constexpr int kBridgedRowsPerMille = 900;
    static constexpr int kThroughStrokes = 10;  // tenths: one stroke across each box
    // A box with ink inside whose outline lies this far off the grid of its blank neighbours
    // (per cent of the box), or is this much smaller, was found on strokes, not on the print.
    static constexpr int kOffGridPercent = 12;
};

struct BoxLook {
    enum class State : std::uint8_t { Blank, Marked, Uncertain };
    State state = State::Uncertain;
    QRectF outline;    // the printed outline found, in working pixels (for the viewer)
    int fill = 0;      // ink share of the inside, per mille
    int outlineInk = 0;// ink share of the weakest side of the outline, per mille
    int traces = 0;    // share of the inside a little darker than the paper, per mille (blank boxes only)
    int darkness = 0;  // how much darker than the paper the ink inside is, per cent, on average (0 when blank)
    // Ink share of the paper just outside the printed outline, per mille, on each side (left,
    // top, right, bottom): a band a third of the box wide along the side, clear of the line.
    std::array<int, 4> around{};
    // The same beyond what that side of the ballot's other boxes of this kind usually holds.
    std::array<int, 4> beyond{};
    // How many separate strokes a line across the inside meets, as most lines across it do
    // (the upper quartile over every row and column, in tenths): a cross or a loop is met
    // about twice, a slash once, a box scribbled over many times. 0 when the box is blank.
    int strokes = 0;
    bool weakOutline = false, faint = false, erased = false;
    bool onGrid = false;     // outline placed by the grid of the other boxes: strokes hid it
    bool scribbled = false;  // scribbled over, as a voter cancels a mark: a person must judge
    bool ringed = false;     // a ring drawn round the box: a person must judge
    bool counts() const;  // marked, or uncertain with more ink than halfway between the bounds
};

struct SecondSlot {
    GridPlace place;  // pair 0 when the walk never came to the slot
    BoxLook a, b;
    bool bridged = false;  // one stroke runs from one box through the gap into the other
    std::optional<BoxLook> strip;  // looked at for write-in slots whose box A alone counts
};

struct SecondReading {
    BallotVerdict verdict;          // its own walk; empty when the boxes could not be read
    std::vector<SecondSlot> bySlot;  // per slot of its walk
    std::vector<BallotReason> reasons;  // why the ballot needs a person's look; empty when it does not
    bool certain = false;               // read, and every box on its walk plainly marked or blank
    InkSignature signature;             // the voter's ink in and around the boxes on its walk
    bool flagged() const { return !reasons.empty(); }
};

// How the voter marks the other boxes of the ballot (the middle of their other marked boxes),
// known once kMarksToKnowAVoter other boxes are marked; until then a cross's, with no ink
// to compare.
struct VoterHabit {
    int strokes = 20;  // tenths, as BoxLook::strokes
    int fill = 0;      // per mille
};

enum class BoxDoubt : std::uint8_t { None, Scribbled, Ringed };

// Whether a box holds a mark a person must judge, from its measurements alone: the ink
// inside (fill), the strokes a line across it meets, and the ink past each side beyond the
// usual. The pixel work measures; this decides, by the bounds above.
BoxDoubt doubtAbout(int fill, int strokes, const std::array<int, 4>& beyond, const VoterHabit& voter);

// measurer is null when the ink-map reading could not locate the frame; specified is that
// reading's verdict or its failure.
SecondReading readSecondly(const DecodedImage& scan, const InkMap& map, BallotMeasurer* measurer,
                           const ProjectRecord& project, const Outcome<BallotVerdict>& specified);

// The bounds a count read its ballots by, in words, so that a result can be audited later:
// the project's recognition parameters (P(0) to P(8), the sensitivity as the run used it) and
// the second reading's bounds.
QString readingBoundsText(const RecognitionParameters& params);

}  // namespace votarel
