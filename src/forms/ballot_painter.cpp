/*
 * Paints a ballot form onto a QPainter and, on request, the pen marks and handwriting of a voter
 * on top of it. paintBallot() takes the positions from ballotGeometry() and draws the title,
 * instructions, frame, separators, boxes and names, then the marks and write-ins, so that ink lies
 * over print. Positions and sizes are in millimetres from the page's top left corner; PagePainter
 * multiplies them by k, the pixels per millimetre, just before drawing. Marks and handwriting are
 * placed relative to box centres, so they follow whatever layout is given.
 */
#include "forms/ballot_painter.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <cmath>
#include <random>

#include "core/base/print_font.h"
#include "core/recognition/ballot_image.h"
#include "core/recognition/ballot_reading.h"
#include "core/storage/project_file.h"

namespace votarel {

namespace {

// Light blue reads as paper in colour and in grey scans (blue 255, grey about 190), so
// guides printed in it never count as ink.
const QColor kGuideColour(150, 190, 255);

// The size is rounded to whole pixels, so text does not scale perfectly smoothly: 2.6 mm at 8
// pixels per mm is 20.8 and becomes 21.
QFont cjkFont(double heightMm, double pixelsPerMm, bool bold = false) {
    return printFont(static_cast<int>(std::lround(heightMm * pixelsPerMm)), bold);
}

// Borrows the painter, which must outlive it. Its drawing methods each set the pen they need and
// do not restore the earlier one, so code that draws through raw() has to set its own.
class PagePainter {
public:
    PagePainter(QPainter& painter, double k) : p_(painter), k_(k) {}
    QPointF at(QPointF mm) const { return mm * k_; }
    QRectF at(QRectF mm) const { return {mm.topLeft() * k_, mm.size() * k_}; }

    void line(QPointF a, QPointF b, double widthMm, const QColor& colour = Qt::black) {
        // Flat caps end the stroke exactly at a and b, so a separator does not stick out past the
        // frame.
        p_.setPen(QPen(colour, widthMm * k_, Qt::SolidLine, Qt::FlatCap));
        p_.drawLine(at(a), at(b));
    }
    // A square outline whose outer edge is the given rectangle.
    void outline(QRectF outer, double widthMm) {
        // Qt centres a stroke on its path, so the path is moved inwards by half the width. A 5 mm
        // box with a 0.4 mm line is drawn along a 4.6 mm square, and its outer edge stays at 5 mm.
        const double half = widthMm / 2;
        p_.setPen(QPen(Qt::black, widthMm * k_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(at(outer.adjusted(half, half, -half, -half)));
    }
    void text(const QString& text, QRectF boxMm, int flags, double heightMm, bool bold = false,
              const QColor& colour = Qt::black) {
        p_.setPen(colour);
        p_.setFont(cjkFont(heightMm, k_, bold));
        p_.drawText(at(boxMm), flags, text);
    }
    QPainter& raw() { return p_; }
    double k() const { return k_; }

private:
    QPainter& p_;
    double k_;
};

// The pen of a mark: an erased mark keeps only part of its darkness; pencil leaves grains.
QPen markPen(const PenMark& mark, double k) {
    // Moves each channel towards white: inkLeft 1 keeps the colour and 0 gives white. A channel of
    // 55 with inkLeft 0.5 becomes 255 - 100 = 155.
    const auto left = [&](int channel) { return 255 - static_cast<int>(std::lround((255 - channel) * mark.inkLeft)); };
    const QColor colour(left(mark.colour.red()), left(mark.colour.green()), left(mark.colour.blue()));
    const QBrush brush(colour, mark.pencil ? Qt::Dense2Pattern : Qt::SolidPattern);
    return QPen(brush, mark.strokeMm * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void paintMark(PagePainter& page, const PenMark& mark, QPointF centre, double box) {
    // The wobble is a fraction of the box, and a positive one shifts the mark right and up, since
    // y grows downwards: 0.1 in a 5 mm box is 0.5 mm each way. Filled and SmallTick start from the
    // unshifted centre instead.
    const QPointF c = centre + QPointF(mark.wobble, -mark.wobble) * box;
    QPainter& p = page.raw();
    const QPen pen = markPen(mark, page.k());
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Half the extent of ticks, crosses and slashes. In a 5 mm box it is 1.6 mm, which leaves 0.9
    // mm to the box's edge when there is no wobble.
    const double s = box * 0.32;
    switch (mark.style) {
        case MarkStyle::Tick: {
            QPainterPath path(page.at(c + QPointF(-s, 0)));
            path.lineTo(page.at(c + QPointF(-s * 0.2, s * 0.8)));
            path.lineTo(page.at(c + QPointF(s, -s)));
            p.drawPath(path);
            break;
        }
        case MarkStyle::Cross:
            p.drawLine(page.at(c + QPointF(-s, -s)), page.at(c + QPointF(s, s)));
            p.drawLine(page.at(c + QPointF(-s, s)), page.at(c + QPointF(s, -s)));
            break;
        case MarkStyle::Circle:
            // at() scales only the centre, so the radii have to be multiplied by k here.
            p.drawEllipse(page.at(c), box * 0.22 * page.k(), box * 0.22 * page.k());
            break;
        case MarkStyle::Filled:
            // Solid shapes are filled with the pen's brush and no outline, which would otherwise
            // widen them by half a stroke. The rectangle reaches the outer edge of the box and so
            // covers its printed border too.
            p.setPen(Qt::NoPen);
            p.setBrush(pen.brush());
            p.drawRect(page.at(QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box)));
            break;
        case MarkStyle::Slash:
            p.drawLine(page.at(c + QPointF(-s, s)), page.at(c + QPointF(s, -s)));
            break;
        case MarkStyle::ZigZag: {
            // Strokes back and forth from the top of the box to the bottom, as a voter fills it.
            const double half = box * 0.4;
            QPainterPath path(page.at(c + QPointF(-half, -half)));
            const int rows = 7;
            // Odd strokes run to the right and even ones to the left, each a seventh of the height
            // lower. In a 5 mm box the strokes span 4 mm and drop about 0.57 mm each, ending at
            // the bottom right.
            for (int r = 1; r <= rows; ++r)
                path.lineTo(page.at(c + QPointF(r % 2 == 1 ? half : -half, -half + 2 * half * r / rows)));
            p.drawPath(path);
            break;
        }
        case MarkStyle::Dot:
            p.setPen(Qt::NoPen);
            p.setBrush(pen.brush());
            // The stroke width serves as the radius, with a floor of 0.5 mm: a 0.7 mm pen leaves a
            // dot 1.4 mm across, a 0.3 mm pen one of 1 mm.
            p.drawEllipse(page.at(c), std::max(0.5, mark.strokeMm) * page.k(), std::max(0.5, mark.strokeMm) * page.k());
            break;
        case MarkStyle::Traced: {
            QPolygonF dots;
            dots.reserve(static_cast<qsizetype>(mark.path.size()));
            // Path points are fractions of the box measured from the shifted centre. They are
            // drawn as separate round dots of the stroke's width, not joined, so a continuous look
            // depends on how closely they lie.
            for (const QPointF& point : mark.path) dots.append(page.at(c + point * box));
            p.drawPoints(dots);
            break;
        }
        case MarkStyle::SmallTick: {
            // A small tick in a corner of the box.
            const double t = box * 0.14;
            // Only the sign of the wobble matters here: negative puts the tick at the upper left,
            // zero or positive at the lower right. Its far end lies 0.22 + 0.14 = 0.36 of the box
            // from the centre, inside the border at 0.5.
            const QPointF corner = centre + QPointF(box * 0.22, box * 0.22) * (mark.wobble < 0 ? -1.0 : 1.0);
            QPainterPath path(page.at(corner + QPointF(-t, 0)));
            path.lineTo(page.at(corner + QPointF(-t * 0.2, t * 0.8)));
            path.lineTo(page.at(corner + QPointF(t, -t)));
            p.drawPath(path);
            break;
        }
    }
}

// Two or three characters of handwriting centred under box A; the middle one always has
// a vertical stroke through the centre, as most written names cross it somewhere.
void paintHandwriting(PagePainter& page, const Handwriting& writing, QPointF boxA, const PrintLayout& layout) {
    // All variation comes from this one seeded generator, so a seed stands for one piece of
    // writing. Adding, removing or reordering a draw changes the strokes that follow it.
    std::mt19937 random(writing.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QPainter& p = page.raw();
    p.setPen(QPen(QBrush(writing.colour, writing.pencil ? Qt::Dense2Pattern : Qt::SolidPattern), writing.strokeMm * page.k(),
                  Qt::SolidLine, Qt::RoundCap));
    const double top = boxA.y() + stripTopMm(layout) + 1.5;
    // Keeps 1.5 mm free at the top and bottom of the strip and caps the height at 6 mm: a strip of
    // 8 mm gives characters 5 mm high.
    const double height = std::min(6.0, stripBottomMm(layout) - stripTopMm(layout) - 3);
    const int characters = 2 + static_cast<int>(random() % 2);
    const double width = height * 0.9;
    const double left = boxA.x() - characters * width / 2;
    for (int c = 0; c < characters; ++c) {
        const QRectF cell(left + c * width + 0.3, top, width - 0.6, height);
        // The index is 1 for both two and three characters. The stroke is placed by the box's
        // centre and not by the cell, so it stays within 0.15 mm of that centre in either case.
        if (c == characters / 2)
            p.drawLine(page.at(QPointF(boxA.x() + (unit(random) - 0.5) * 0.3, cell.top())),
                       page.at(QPointF(boxA.x() + (unit(random) - 0.5) * 0.3, cell.bottom())));
        const int strokes = 3 + static_cast<int>(random() % 3);
        for (int s = 0; s < strokes; ++s) {
            const QPointF a(cell.left() + unit(random) * cell.width(), cell.top() + unit(random) * cell.height());
            const bool horizontal = random() % 2 == 0;
            // The second end is drawn anew along one axis and kept within 0.5 mm of the first
            // along the other, which gives nearly level or nearly upright strokes.
            const QPointF b = horizontal ? QPointF(cell.left() + unit(random) * cell.width(), a.y() + (unit(random) - 0.5))
                                         : QPointF(a.x() + (unit(random) - 0.5), cell.top() + unit(random) * cell.height());
            p.drawLine(page.at(a), page.at(b));
        }
    }
}

}  // namespace

// The strip constants belong to a scale in which the page is kWorkingWidth wide; this converts
// them to millimetres on paper. Both results are distances below the centre of box A.
double stripTopMm(const PrintLayout& layout) { return kWriteInStripTop * layout.pageWidth / kWorkingWidth; }
double stripBottomMm(const PrintLayout& layout) { return kWriteInStripBottom * layout.pageWidth / kWorkingWidth; }

QStringList votingInstructions(const ProjectRecord& project) {
    QStringList lines = {QStringLiteral("填写说明：在“赞成”或“反对”方框内打“√”或“×”，不要涂满方框；两个方框都不标记为弃权，"
                           "都标记为废票。"),
            QStringLiteral("请使用黑色或红色笔，不要使用铅笔或蓝色笔。赞成人数不得超过应选人数%1人，否则选票无效。")
                .arg(project.electCount)};
    // Write-in advice is given only when the form has places left over, as with 10 persons and 8
    // candidates.
    if (project.maxPersons > project.candidateCount)
        lines.append(QStringLiteral("另选他人：在空白栏的“赞成”方框内打“√”，并在其下方写上姓名。"));
    return lines;
}

// The painter's hints, pen, brush and font are left changed, so a caller that draws further must
// save and restore them itself.
void paintBallot(QPainter& painter, double k, const ProjectRecord& project, const PrintLayout& layout,
                 const BallotMarks& marks) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    PagePainter page(painter, k);
    const BallotGeometry g = ballotGeometry(project, layout);
    const double box = layout.boxSize;
    const double margin = layout.frameLeft;

    // The project's name as the title (the template's name tells the form's size, which a
    // voter does not need), and the instructions above the frame. The instructions wrap
    // within the frame's width, which every printer's margins leave printable, and are set
    // smaller only if they would otherwise reach the frame.
    const double width = layout.pageWidth - 2 * margin;
    double y = layout.titleTop;
    page.text(project.projectName, QRectF(margin, y, width, 8), Qt::AlignHCenter | Qt::AlignTop, 6.5, true);
    y += 9;
    const QString instructions = votingInstructions(project).join(u'\n');
    // What remains between the title and 1.5 mm above the frame. With titleTop 10 and frameTop 40,
    // y is 19 and the room is 19.5 mm.
    const double room = layout.frameTop - 1.5 - y;
    constexpr int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    double size = 2.6;
    // Measures with the same font, width and flags as the drawing below, so both wrap alike. The
    // size goes down in steps of 0.1 mm to about 1.8, and if nothing fits, the last size reached
    // is used.
    for (; size > 1.8; size -= 0.1) {
        const QFontMetricsF metrics(cjkFont(size, k));
        if (metrics.boundingRect(QRectF(0, 0, width * k, room * k * 4), kWrap, instructions).height() <= room * k) break;
    }
    page.text(instructions, QRectF(margin, y, width, room), kWrap, size);

    page.outline(g.frame, layout.frameLineWidth);

    // Separators between the slots, 2 mm beyond the next box's border: the designs keep
    // that farther from the box centre than a border search reaches.
    const double clearance = box / 2 + 2;
    // Writing c + 1 on the left keeps the unsigned comparison right for an empty list, and no line
    // is drawn after the last column.
    for (std::size_t c = 0; c + 1 < g.columnCentres.size(); ++c) {
        // With names below, the line goes halfway between the columns. Otherwise it stays close to
        // the right of the box, because the space up to the next column holds that column's names
        // and captions.
        const double x = layout.namesBelow ? (g.columnCentres[c] + g.columnCentres[c + 1]) / 2
                                           : g.columnCentres[c] + clearance;
        page.line({x, g.frame.top()}, {x, g.frame.bottom()}, layout.lineWidth);
    }
    for (std::size_t r = 0; r + 1 < g.pairTops.size(); ++r) {
        const double yLine = g.pairTops[r + 1] - clearance;
        page.line({g.frame.left(), yLine}, {g.frame.right(), yLine}, layout.lineWidth);
    }

    // Captions shrink with the box: 2.75 mm for a 5 mm box, and 3 mm at most.
    const double label = std::min(3.0, box * 0.55);
    for (const SlotPlace& slot : g.places) {
        for (const QPointF centre : {slot.boxA, slot.boxB}) {
            page.outline(QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box), layout.lineWidth);
            // The caption is told from the position alone, so boxes A and B of a slot must not
            // share a centre.
            const QString caption = centre == slot.boxA ? QStringLiteral("赞成") : QStringLiteral("反对");
            page.text(caption, QRectF(centre.x() - box / 2 - 1 - 3 * label, centre.y() - label, 3 * label, 2 * label),
                      Qt::AlignRight | Qt::AlignVCenter, label);
        }
        // Slots count from 1. Those past candidateCount are write-in places, and testing this
        // first keeps candidateNames from being read beyond its last name.
        const bool named = slot.slot <= project.candidateCount;
        const QString name = named ? project.candidateNames(slot.slot) : QStringLiteral("另选人");
        const QColor colour = named ? QColor(Qt::black) : kGuideColour;
        if (layout.namesBelow) {
            const QRectF zone(slot.boxA.x() - 9, slot.boxA.y() + stripTopMm(layout) + 1, 18,
                              stripBottomMm(layout) - stripTopMm(layout) - 2);
            if (named) page.text(name, zone, Qt::AlignCenter, std::min(5.0, zone.height() * 0.45));
            else page.line({zone.left() + 4, zone.bottom() - 1}, {zone.right() - 4, zone.bottom() - 1}, 0.3, colour);
            // The pale label sits at the top of the zone and the 10 mm guide line near its bottom,
            // leaving the space between them for the written name.
            if (!named) page.text(name, zone, Qt::AlignHCenter | Qt::AlignTop, 2.5, false, colour);
        } else {
            // The caption's left edge is 1 mm + 3 * label from the box, so the name ends 1 mm
            // before it. For a 5 mm box that is 2.5 + 2 + 8.25 = 12.75 mm left of the centre. The
            // zone runs from centre to centre, which sets the name midway between the two boxes.
            const double right = slot.boxA.x() - box / 2 - 2 - 3 * label;
            const QRectF zone(right - 16, slot.boxA.y(), 16, slot.boxB.y() - slot.boxA.y());
            page.text(name, zone, Qt::AlignRight | Qt::AlignVCenter, 3.0, false, colour);
        }
    }

    for (const PenMark& mark : marks.marks) {
        // Marks for slots the form does not have are skipped. The lookup uses slot - 1 as the
        // index, so places must be in slot order for a mark to land on its own slot.
        if (mark.slot < 1 || mark.slot > static_cast<int>(g.places.size())) continue;
        const SlotPlace& slot = g.places[static_cast<std::size_t>(mark.slot - 1)];
        paintMark(page, mark, mark.inBoxA ? slot.boxA : slot.boxB, box);
    }
    for (const Handwriting& writing : marks.writeIns) {
        if (writing.slot < 1 || writing.slot > static_cast<int>(g.places.size())) continue;
        paintHandwriting(page, writing, g.places[static_cast<std::size_t>(writing.slot - 1)].boxA, layout);
    }
}

}  // namespace votarel
