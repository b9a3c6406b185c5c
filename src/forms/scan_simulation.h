#pragma once

// Synthetic scans of filled-in ballots with known votes: pen marks of several kinds,
// over-votes, abstentions, void marks and write-ins, scanned at 150 to 300 dpi with small
// shifts and rotations, noise, blur, paper tint, as JPEG or BMP, grey or colour. The same
// seed always gives the same files.

#include <QChar>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "core/base/runtime_error.h"
#include "forms/ballot_painter.h"
#include "forms/hand_marks.h"

namespace votarel {

struct ProjectRecord;

// Kinds of ballots: the mixed one that the counting tests were built on, then one kind of
// mark or pen each, pages that are not a ballot of the form the right way up, and marks as
// real hands draw them with a ballpoint (crosses, loops and slashes, some a person must judge).
enum class MarkFamily {
    Mixed, Instructed, Circles, Slashes, ZigZag, Filled, Dots, SmallTicks, Erasures, BlueBallpoint, Pencil,
    BlankPage, UpsideDown, OtherForm, HandDrawn
};
const std::vector<MarkFamily>& allMarkFamilies();
QString markFamilyName(MarkFamily family);  // "mixed", "instructed", ...
std::optional<MarkFamily> markFamilyNamed(const QString& name);
// Blank, upside-down and other-form pages, which have no votes to read.
bool isPageFault(MarkFamily family);

// What the voter meant in one slot.
struct SlotIntent {
    bool a = false;            // box A ("赞成") marked
    bool b = false;            // box B ("反对") marked
    bool handwriting = false;  // a name written below (write-in slots)
    MarkStyle style = MarkStyle::Tick;
    bool erasedA = false;      // box A holds an erased mark (the voter meant it unmarked)
    bool erasedB = false;
    // A mark a person must judge (hand-drawn ballots): neither box counts as marked in the
    // truth, and the ballot must be flagged for the slot.
    bool doubtfulA = false;
    bool doubtfulB = false;
    HandMark doubtfulKind = HandMark::Cancelled;
};

struct ScanConditions {
    int dpi = 200;
    double rotationDegrees = 0;
    double shiftXMm = 0, shiftYMm = 0;
    bool colour = false;
    int jpegQuality = 90;  // 0 writes a BMP
    int noise = 0;         // uniform noise amplitude per channel
    int speckles = 0;
    bool blur = false;
    QColor paper = Qt::white;

    QString describe() const;
};

struct SynthBallot {
    QString fileName;
    std::vector<SlotIntent> intents; // 1 ... MaxPersons at index 0 ...
    std::vector<int> expectedCodes;  // what a right reading gives per slot, 0 for no entry
    QChar expectedClass;             // O, W, F, Q or E
    ScanConditions scan;
    QString markStyles;              // per slot: - none, t tick, x cross, o circle, F filled, / slash,
                                     // z zig-zag, . dot, v small tick, e erased, d doubtful
    MarkFamily family = MarkFamily::Mixed;
};

// The scan of one ballot as an office makes it: 150 to 300 dpi, JPEG of quality 70 to 95 or
// a bitmap, grey or colour, a little turned and shifted, noise, specks, blur, tinted paper.
ScanConditions chooseScan(std::mt19937& random);

// A sheet through the scanner at 150 dpi, and the same sheet fed again (after a jam, in a
// second pass): another place on the glass, another angle, more noise, a harder JPEG, now
// and then in colour, k choosing among them. For trying how one sheet scanned twice is told.
ScanConditions firstPass();
ScanConditions fedAgain(int k);

// Fixes some scan conditions for every ballot (the rest still vary).
struct SynthOverrides {
    int dpi = 0;         // 0: vary
    int jpegQuality = -1;  // -1: vary; 0: BMP
    int colour = -1;     // -1: vary; 0 grey; 1 colour
    MarkFamily family = MarkFamily::Mixed;
};

// A ballot's intents as voters fill them in: mostly valid, some over-voted, abstained,
// voided or written in; one way of marking per voter, now and then a box filled.
std::vector<SlotIntent> chooseIntents(const ProjectRecord& project, std::mt19937& random);

// The slot codes a right reading of these intents gives, following the walk: a write-in
// slot that is not used ends its row pair.
std::vector<int> expectedCodes(const ProjectRecord& project, const std::vector<SlotIntent>& intents);

// Renders one scan; without printed, a blank sheet through the same scanner.
QImage renderScan(const ProjectRecord& project, const PrintLayout& layout, const BallotMarks& marks,
                  const ScanConditions& scan, bool printed = true);

// Writes count ballots into folder ("ballot0001.jpg" ...) and returns their truth.
// progress(i) is called before ballot i (1-based).
Outcome<std::vector<SynthBallot>> synthesizeBallots(const ProjectRecord& project, const PrintLayout& layout,
                                                    const QString& folder, int count, unsigned seed,
                                                    const std::function<void(int)>& progress = {},
                                                    const SynthOverrides& overrides = {});

// The truth file: a header line, then per ballot: file, class, the codes joined with ",",
// the conditions of the scan, the mark kinds per slot.
Status writeTruthFile(const QString& path, const std::vector<SynthBallot>& ballots);

}  // namespace votarel
