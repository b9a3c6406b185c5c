/*
 * Paints the chart one row at a time from the row rectangle, label width and font alone, so rows
 * given the same values line up with no state kept between calls. paintVoteBar() fits the name
 * with drawTextToFit(), scales the bar by the share of ballots counted and places the dashed line
 * by halfLineShare(). voteChartKey() writes the same half as a number, so a change to one has to
 * be made in the other.
 */
#include "report/vote_chart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace votarel {

namespace {

const QColor kLeadingBar(0x2b, 0x57, 0x97);
const QColor kOtherBar(0x9b, 0xb0, 0xcc);
const QColor kHalfLine(0xc0, 0x39, 0x2b);

}  // namespace

void drawTextToFit(QPainter& painter, const QRectF& box, int flags, const QString& text, double smallest) {
    const QFont original = painter.font();
    const double width = QFontMetricsF(original).horizontalAdvance(text);
    if (width > box.width() && width > 0) {
        QFont smaller = original;
        // Text 200 wide in a box of 150 is drawn at 0.75 of its size. At 400 wide the scale of
        // 0.375 is raised to `smallest`, and the eliding below cuts what still sticks out.
        const double scale = std::max(smallest, box.width() / width);
        // A font sized in points reports a pixel size of -1, so the scale goes to whichever unit
        // the font was set in.
        if (original.pixelSize() > 0) {
            smaller.setPixelSize(std::max(1, static_cast<int>(original.pixelSize() * scale)));
        } else {
            smaller.setPointSizeF(original.pointSizeF() * scale);
        }
        painter.setFont(smaller);
    }
    painter.drawText(box, flags, QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, box.width()));
    painter.setFont(original);
}

void paintVoteBar(QPainter& painter, const QRectF& row, double labelWidth, const ResultRow& result,
                  const ResultTable& table, const QFont& font) {
    const int ballotsCounted = table.figures.counted;
    painter.save();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double gap = metrics.averageCharWidth();
    const QString value = QStringLiteral("%1 (%2)").arg(result.votes[0]).arg(shareText(result.votes[0], ballotsCounted));
    // A fixed sample, not this row's own value, sets the room kept on the right, so the tracks end
    // at the same x in every row.
    const double valueWidth = metrics.horizontalAdvance(QStringLiteral("32767 (100.00%)")) + gap;
    const QRectF label(row.left(), row.top(), labelWidth - gap, row.height());
    painter.setPen(Qt::black);
    drawTextToFit(painter, label, Qt::AlignRight | Qt::AlignVCenter, result.name);

    const double trackLeft = row.left() + labelWidth;
    const double track = std::max(0.0, row.right() - trackLeft - valueWidth);
    const double length = track * std::clamp(shareOf(result.votes[0], ballotsCounted), 0.0, 1.0);
    const QRectF bar(trackLeft, row.top() + row.height() * 0.2, length, row.height() * 0.6);
    painter.fillRect(bar, rowStandsOut(result, table) ? kLeadingBar : kOtherBar);
    painter.drawText(QRectF(bar.right() + gap / 2, row.top(), valueWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     value);

    // More than half lies to the right of this line; the lines of the rows join up.
    QPen half(kHalfLine);
    half.setStyle(Qt::DashLine);
    half.setWidthF(std::max(1.0, row.height() / 25));
    painter.setPen(half);
    const double middle = trackLeft + track * halfLineShare(table);
    painter.drawLine(QPointF(middle, row.top()), QPointF(middle, row.bottom()));
    painter.restore();
}

double halfLineShare(const ResultTable& table) {
    if (!table.election || table.figures.counted <= 0) return 0.5;
    // A base of 90 with 100 ballots counted gives 0.45. Dividing by 2.0 keeps the half of an odd
    // base.
    return std::clamp(table.election->outcome.base / 2.0 / table.figures.counted, 0.0, 1.0);
}

QString voteChartKey(const ResultTable& table) {
    // Writes 45 as 22.5 but 44 as plain 22.
    const auto half = [](int count) { return QString::number(count / 2.0, 'g', 7); };
    if (!table.election)
        return QStringLiteral("深色：得票在应选人数之内；虚线：统计选票的一半（%1张）")
            .arg(half(table.figures.counted));
    const MajorityBase base = table.election->figures.base;
    return QStringLiteral("深色：当选；虚线：%1的一半（%2%3）")
        .arg(majorityBaseName(base), half(table.election->outcome.base),
             base == MajorityBase::BallotsReturned ? QStringLiteral("张") : QStringLiteral("人"));
}

}  // namespace votarel
