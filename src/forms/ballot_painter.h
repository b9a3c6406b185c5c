#pragma once

// Paints a project's ballot: title, project name, voting instructions, the frame, the
// mark boxes with their labels, the candidates' names and empty write-in slots. Used for
// the printable PDF and PNG and, with pen marks added, for synthetic scans.

#include <QColor>
#include <QPainter>
#include <vector>

#include "forms/print_layout.h"

namespace votarel {

struct ProjectRecord;

// Traced: a mark given as the points its pen passed through (a real mark traced from a scan,
// or strokes drawn by a model of a hand), each drawn as a dot of the pen's width.
enum class MarkStyle { Tick, Cross, Circle, Filled, Slash, ZigZag, Dot, SmallTick, Traced };

struct PenMark {
    int slot = 0;
    bool inBoxA = true;
    MarkStyle style = MarkStyle::Tick;
    double strokeMm = 0.5;
    QColor colour = Qt::black;
    double wobble = 0;  // a small offset of the mark from the box centre, in box sizes
    double inkLeft = 1; // below 1 an erased mark: that share of its darkness is left
    bool pencil = false;// grainy strokes, as graphite leaves on paper
    // Traced marks: the pen's path, in box sizes from the box centre (x right, y down), so
    // that a mark keeps its shape on any box and its stroke stays strokeMm wide.
    std::vector<QPointF> path;
};

struct Handwriting {
    int slot = 0;
    double strokeMm = 0.5;
    QColor colour = Qt::black;
    unsigned seed = 0;  // shapes of the written characters
    bool pencil = false;
};

struct BallotMarks {
    std::vector<PenMark> marks;
    std::vector<Handwriting> writeIns;
};

// The write-in strip of recognition (40 to 80 working pixels below box A's centre) in
// millimetres for a page of this width: where names are printed and written.
double stripTopMm(const PrintLayout& layout);
double stripBottomMm(const PrintLayout& layout);

// Paints on a device whose pixels measure pixelsPerMm; page coordinates start at the
// painter's current origin, so a caller may shift or rotate the page first.
void paintBallot(QPainter& painter, double pixelsPerMm, const ProjectRecord& project, const PrintLayout& layout,
                 const BallotMarks& marks = {});

// The voting instructions printed under the title.
QStringList votingInstructions(const ProjectRecord& project);

}  // namespace votarel
