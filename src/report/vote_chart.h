#pragma once

// The bar chart of votes for: one horizontal bar per candidate, its length the share of the
// ballots counted, with the line of more than half drawn across every bar. Painted a row at
// a time, so that a long chart can run on over several pages; the results view paints the
// same rows on screen.

#include <QFont>
#include <QRectF>

#include "core/counting/result_table.h"

class QPainter;

namespace votarel {

// Draws one line of text in a box: in the painter's font when it fits, else in a font made
// smaller to fit (down to `smallest` of its size), else cut short with an ellipsis. Names
// on a report are shown whole wherever the font allows.
void drawTextToFit(QPainter& painter, const QRectF& box, int flags, const QString& text, double smallest = 0.6);

// One candidate's row of the chart in `row`: the name in the first labelWidth, then the
// bar, then its votes and share.
// Bars of votes for are shares of the ballots counted; a row stands out dark as the table
// says (rowStandsOut).
void paintVoteBar(QPainter& painter, const QRectF& row, double labelWidth, const ResultRow& result,
                  const ResultTable& table, const QFont& font);

// Where the dashed line of more than half stands along a bar, as a share of the ballots
// counted: half of them, or with the rule of election half of its base (at most the whole
// bar).
double halfLineShare(const ResultTable& table);

// The chart's key, one line: what the colours and the dashed line mean.
QString voteChartKey(const ResultTable& table);

}  // namespace votarel
