#pragma once

// The result report a counting committee prints, signs and files: what was counted (the
// project, its form, when, which folder), the ballot figures, the election's figures,
// whether it stands and the rule it was judged by (when the committee entered figures), the
// results table and the bar chart, the reviewers' decisions, the checksum of the review file
// that names every scan, and lines for the signatures. A4, several pages when there are many
// candidates, the table's header repeated on each page, the report's title and
// "第 N 页 共 M 页" at every foot.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/counting/ballot_boxes.h"
#include "core/counting/election_figures.h"
#include "core/counting/result_table.h"

class QPageLayout;
class QPagedPaintDevice;

namespace votarel {

// One ballot box of a combined count, as the report lists it.
struct BoxSummary {
    QString name;
    QString folder;
    QDateTime countedAt;
    BallotFigures figures;
    QString reviewFileName;
    QString reviewFileSha256;
    QString readingBounds;
};

struct ReportContent {
    QString projectName;
    QString formCategory;
    QDateTime countedAt;
    QString pictureFolder;
    int candidateCount = 0;
    ResultTable table;
    std::vector<DecidedBallot> decided;
    QString reviewFileName;
    QString reviewFileSha256;
    QString readingBounds;  // the bounds the ballots were read by, in words
    std::vector<ListedReview> reviewList;  // ballots waiting for review or decided, for the committee's file
    QString scansChecksum;                 // of the ballots counted: election figures are kept for it
    QString electionNote;                  // why figures kept beside the log were not applied, for the view
    std::vector<BoxSummary> boxes;         // the boxes of a combined count; empty for one folder's
};

// The report of a completed count of pictureFolder, with the names typed for its write-ins,
// judged by the rule of election with the figures the committee entered (none, and no
// names: the results read as they always have).
ReportContent reportContent(const ProjectRecord& project, const RunResults& results, const QString& pictureFolder,
                            const ElectionFigures& figures = {}, const WriteInBook& writeInNames = {});

// The report of several boxes combined: every box with its figures and its review file's
// SHA-256, then the combined result, judged by the rule with the figures given. Ballots
// are named "票箱/文件".
ReportContent combinedReportContent(const ProjectRecord& project, const CombinedCount& combined,
                                    const ElectionFigures& figures = {});

// "<项目名>-计票结果.pdf", written beside the run log.
QString reportFileName(const QString& projectName);
// "<项目名> 计票结果": the report's heading, and its document name for PDF readers and printers.
QString reportTitle(const QString& projectName);

// The rows in the order the report and the results view first show them: by votes for,
// most first, ties in the project's order.
std::vector<const ResultRow*> rowsByPlace(const ResultTable& table);

// A4 portrait with the report's margins: the PDF's pages, and a printer's until the user
// chooses others.
QPageLayout reportPageLayout();

// Lays the report out in A4 pages on the device (a PDF writer or a printer) and paints
// them; the number of pages.
int paintReport(QPagedPaintDevice& device, const ReportContent& content);

// The report as PDF bytes, with its fonts embedded.
Outcome<QByteArray> reportPdf(const ReportContent& content);

// Writes the PDF through the safe writer: the old file stays whole on any failure.
Status writeReport(const QString& path, const ReportContent& content);

}  // namespace votarel
