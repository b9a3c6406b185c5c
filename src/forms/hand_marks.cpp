#include "forms/hand_marks.h"

#include <QLineF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace votarel {

namespace {

// Points along a path are this far apart, in box sizes: close enough that the pen's dots
// join into one stroke on the smallest box.
constexpr double kStep = 0.012;

double uniform(std::mt19937& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

// A quadratic curve from a through the bowed middle to b, as a hand draws a straight line.
std::vector<QPointF> bowedLine(QPointF a, QPointF b, double bow) {
    const QPointF middle = (a + b) / 2 + QPointF(-(b - a).y(), (b - a).x()) * bow;
    const double length = QLineF(a, b).length();
    const int steps = std::max(2, static_cast<int>(std::ceil(length / kStep)));
    std::vector<QPointF> points;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        points.push_back((1 - t) * (1 - t) * a + 2 * (1 - t) * t * middle + t * t * b);
    }
    return points;
}

// Points of a polyline, evenly spaced.
std::vector<QPointF> alongPolyline(const std::vector<QPointF>& corners) {
    std::vector<QPointF> points;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        std::vector<QPointF> piece = bowedLine(corners[i], corners[i + 1], 0);
        points.insert(points.end(), piece.begin() + (i == 0 ? 0 : 1), piece.end());
    }
    return points;
}

// An ellipse drawn as a hand draws it: from a starting angle round by `turns`, its radii
// drifting a little, so that the ends do not meet exactly.
std::vector<QPointF> ellipse(QPointF centre, double rx, double ry, double tilt, double turns, std::mt19937& random) {
    const double start = uniform(random, 0, 2 * std::numbers::pi), drift = uniform(random, -0.08, 0.08);
    const double circumference = 2 * std::numbers::pi * std::max(rx, ry) * turns;
    const int steps = std::max(8, static_cast<int>(std::ceil(circumference / kStep)));
    std::vector<QPointF> points;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double angle = start + t * turns * 2 * std::numbers::pi, grow = 1 + drift * t;
        const QPointF p(std::cos(angle) * rx * grow, std::sin(angle) * ry * grow);
        points.push_back(centre + QPointF(p.x() * std::cos(tilt) - p.y() * std::sin(tilt), p.x() * std::sin(tilt) + p.y() * std::cos(tilt)));
    }
    return points;
}

// A stroke through `centre` at `degrees` from the horizontal (y grows downwards): each end
// reaches most of the way to the box's edge, and often runs past the outline.
std::vector<QPointF> strokeAcross(QPointF centre, double degrees, std::mt19937& random) {
    const double radians = degrees * std::numbers::pi / 180;
    const QPointF direction(std::cos(radians), -std::sin(radians));
    const auto end = [&](double sign) {
        // How far along the direction the box's edge is from the centre.
        const QPointF step = direction * sign;
        double toEdge = 10;
        if (std::abs(step.x()) > 1e-6) toEdge = std::min(toEdge, ((step.x() > 0 ? 0.5 : -0.5) - centre.x()) / step.x());
        if (std::abs(step.y()) > 1e-6) toEdge = std::min(toEdge, ((step.y() > 0 ? 0.5 : -0.5) - centre.y()) / step.y());
        const double past = random() % 3 != 0 ? uniform(random, 0, 0.35) : 0;
        return centre + step * (toEdge * uniform(random, 0.75, 1.0) + past);
    };
    return bowedLine(end(-1), end(1), uniform(random, -0.05, 0.05));
}

// A path drawn with pressure that changes along it: pieces of about a quarter of a box, each
// with its own share of the ink, lighter where the pen lands and lifts.
void addStroke(std::vector<PenMark>& marks, const PenMark& pen, const std::vector<QPointF>& path, std::mt19937& random) {
    constexpr std::size_t kPiece = 20;  // points, about a quarter of a box
    double pressure = uniform(random, 0.7, 1.0);
    for (std::size_t from = 0; from < path.size(); from += kPiece) {
        PenMark piece = pen;
        const std::size_t to = std::min(path.size(), from + kPiece + 1);
        piece.path.assign(path.begin() + static_cast<std::ptrdiff_t>(from), path.begin() + static_cast<std::ptrdiff_t>(to));
        const bool end = from == 0 || to == path.size();
        piece.inkLeft = std::clamp(pressure * (end ? 0.85 : 1.0), 0.55, 1.0);
        pressure = std::clamp(pressure + uniform(random, -0.15, 0.15), 0.6, 1.0);
        marks.push_back(std::move(piece));
    }
}

}  // namespace

std::vector<PenMark> handMark(HandMark kind, int slot, bool boxA, QPointF toOther, double strokeMm, const QColor& colour,
                              std::mt19937& random) {
    PenMark pen{slot, boxA, MarkStyle::Traced, strokeMm, colour, 0, 1, false, {}};
    std::vector<PenMark> marks;
    const QPointF offCentre(uniform(random, -0.2, 0.2), uniform(random, -0.2, 0.2));
    const auto cross = [&] {
        addStroke(marks, pen, strokeAcross(offCentre, uniform(random, 20, 60), random), random);
        addStroke(marks, pen, strokeAcross(offCentre, 180 - uniform(random, 20, 60), random), random);
    };
    switch (kind) {
        case HandMark::Cross: cross(); break;
        case HandMark::Slash: addStroke(marks, pen, strokeAcross(offCentre, uniform(random, 30, 70), random), random); break;
        case HandMark::Loop: {
            // A loop through the box: often past its outline, but always through its inside.
            std::vector<QPointF> loop;
            do {
                loop = ellipse(offCentre, uniform(random, 0.22, 0.5), uniform(random, 0.22, 0.5), uniform(random, 0, 3.1),
                               uniform(random, 1.0, 1.3), random);
            } while (std::none_of(loop.begin(), loop.end(), [](QPointF p) { return std::abs(p.x()) < 0.3 && std::abs(p.y()) < 0.3; }));
            addStroke(marks, pen, loop, random);
            break;
        }
        case HandMark::Cancelled: {
            // A cross, then the voter scribbles it out: strokes back and forth over the box and
            // past it, slanted a little.
            cross();
            const double reach = 0.5 + uniform(random, 0.1, 0.4), slant = uniform(random, -0.3, 0.3);
            const int passes = 8 + static_cast<int>(random() % 7);
            std::vector<QPointF> corners;
            for (int i = 0; i <= passes; ++i) {
                const double y = -reach + 2 * reach * i / passes + uniform(random, -0.03, 0.03);
                const double x = (i % 2 == 0 ? -reach : reach) + uniform(random, -0.1, 0.1);
                corners.emplace_back(x, y + slant * x);
            }
            addStroke(marks, pen, alongPolyline(corners), random);
            break;
        }
        case HandMark::Ring:
            addStroke(marks, pen,
                      ellipse(QPointF(uniform(random, -0.05, 0.05), uniform(random, -0.05, 0.05)), uniform(random, 0.62, 0.8),
                              uniform(random, 0.62, 0.8), uniform(random, 0, 3.1), uniform(random, 1.0, 1.15), random),
                      random);
            break;
        case HandMark::Through: {
            // From before this box to past the other, a little askew.
            const double length = std::hypot(toOther.x(), toOther.y());
            const QPointF unit = length > 0 ? toOther / length : QPointF(0, 1);
            const QPointF aside(-unit.y() * uniform(random, -0.15, 0.15), unit.x() * uniform(random, -0.15, 0.15));
            addStroke(marks, pen, bowedLine(-unit * uniform(random, 0.5, 0.8) + aside, toOther + unit * uniform(random, 0.5, 0.8) - aside,
                                            uniform(random, -0.03, 0.03)),
                      random);
            break;
        }
    }
    return marks;
}

BallotMarks voterCrosses(unsigned voter, const std::vector<int>& marked) {
    std::mt19937 random(voter * 7919U + 13U);
    BallotMarks marks;
    const QColor pens[] = {QColor(20, 20, 20), QColor(40, 60, 150), QColor(30, 30, 90)};
    const QColor pen = pens[random() % 3];
    const double stroke = 0.35 + static_cast<double>(random() % 30) / 100.0;
    for (const int slot : marked) {
        const HandMark kind = random() % 5 == 0 ? HandMark::Loop : HandMark::Cross;
        for (const PenMark& piece : handMark(kind, slot, true, {}, stroke, pen, random)) marks.marks.push_back(piece);
    }
    return marks;
}

}  // namespace votarel
