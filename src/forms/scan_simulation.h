#pragma once

// Synthetic scans of filled-in ballots with known votes: pen marks of several kinds,
// over-votes, abstentions, void marks and write-ins, scanned at 150 to 300 dpi with small
// shifts and rotations, noise, blur, paper tint, as JPEG or BMP, grey or colour. The same
// seed always gives the same files.

#include <QChar>
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

#include "core/base/runtime_error.h"
#include "forms/ballot_painter.h"

namespace votarel {

struct ProjectRecord;

// What the voter meant in one slot.
struct SlotIntent {
    bool a = false;            // box A ("赞成") marked
    bool b = false;            // box B ("反对") marked
    bool handwriting = false;  // a name written below (write-in slots)
    MarkStyle style = MarkStyle::Tick;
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
    QString markStyles;              // per slot: - none, t tick, x cross, o circle, F filled
};

// Fixes some scan conditions for every ballot (the rest still vary).
struct SynthOverrides {
    int dpi = 0;         // 0: vary
    int jpegQuality = -1;  // -1: vary; 0: BMP
    int colour = -1;     // -1: vary; 0 grey; 1 colour
};

// The slot codes a right reading of these intents gives, following the walk: a write-in
// slot that is not used ends its row pair.
std::vector<int> expectedCodes(const ProjectRecord& project, const std::vector<SlotIntent>& intents);

// Renders one scan.
QImage renderScan(const ProjectRecord& project, const PrintLayout& layout, const BallotMarks& marks,
                  const ScanConditions& scan);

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
