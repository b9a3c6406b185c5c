#pragma once

// How a form design is put on paper. Recognition needs only the template's numbers; the
// printed ballot and the synthetic scans also need the page, where the frame lies on it
// and the sizes of boxes and lines. Templates carry this as one plain line after their
// header lines ("版式:..."), which projects inherit and the project loader never reads.

#include <QRectF>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace votarel {

struct ProjectRecord;

inline const QString kPrintLinePrefix = QStringLiteral("版式:");

struct PrintLayout {
    double pageWidth = 210, pageHeight = 297;  // millimetres
    double frameLeft = 15, frameTop = 48;      // outer edge of the frame line
    double boxSize = 6;                        // outer side of a mark box
    double lineWidth = 0.35;                   // box and grid lines
    double frameLineWidth = 0.6;
    bool namesBelow = true;  // the name under the boxes (in the write-in strip) or left of them
    double titleTop = 8;
    friend bool operator==(const PrintLayout&, const PrintLayout&) = default;
};

QString printLine(const PrintLayout& layout);
std::optional<PrintLayout> parsePrintLine(const QString& line);

// The print line among the plain lines of a template or project, if any.
std::optional<PrintLayout> findPrintLayout(const QStringList& lines);

// Where everything lies on the page, in millimetres from the page's top-left corner.
struct SlotPlace {
    int slot = 0;  // walk order: row pairs from the top, columns left to right
    int column = 0, pair = 0;  // 1-based
    QPointF boxA, boxB;        // centres
};

struct BallotGeometry {
    QRectF page;
    QRectF frame;  // outer edges
    std::vector<SlotPlace> places;
    std::vector<double> columnCentres;  // x of each box column, left to right
    std::vector<double> pairTops;       // y of box A of each row pair, top to bottom
};

// Template units are tenths of a millimetre: RefWidth 1800 is a frame 180 mm wide.
inline constexpr double kTemplateUnitsPerMm = 10.0;

BallotGeometry ballotGeometry(const ProjectRecord& project, const PrintLayout& layout);

}  // namespace votarel
