/*
 * Turns one count, or several boxes counted together, into a paginated PDF. The content functions
 * gather the table, decisions and review entries into a ReportContent; ReportLayout cuts that into
 * blocks, each a height with a paint closure; paginate spreads the blocks over pages, and
 * paintReport scales the device and runs the closures. Layout is finished before painting starts,
 * because the footer shows the page total. The closures and pages point into the content and the
 * layout, so both must stay alive and unchanged until painting ends.
 */
#include "core/base/print_font.h"
#include "report/result_report.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <functional>

#include "core/storage/output_file.h"
#include "report/pdf_output.h"
#include "report/vote_chart.h"

namespace votarel {

namespace {

// The report is laid out in tenths of a millimetre, whatever the device's resolution.
constexpr double kUnitsPerMillimetre = 10;
// Left, top, right, bottom. On portrait A4 they leave 170 by 270 mm, so 1700 by 2700 layout units,
// from which the footer is still taken.
const QMarginsF kMarginsMm(20, 15, 20, 12);

// The size is handled as pixels (paintTableRow passes pixelSize() back in), and under
// paintReport's scale one pixel is a tenth of a millimetre.
QFont reportFont(int size, bool bold = false) { return printFont(size, bold); }

// A piece of the report that never splits across pages, painted with its top-left corner
// at the origin. A block with a header gets the header above it when it starts a page.
struct Block {
    // The space pagination reserves. Painting is not clipped to it, so a closure that draws lower
    // runs into the next block.
    double height = 0;
    std::function<void(QPainter&)> paint;
    // Not owned: it points to a block that ReportLayout holds. Null means nothing is repeated on a
    // new page.
    const Block* header = nullptr;
    // Adds the next block's height when a page break is considered, so this block is not left
    // alone at a page's foot. Several in a row form a chain.
    bool keepWithNext = false;
};

// Borrows its block from the ReportLayout, so pages are usable only while that object lives.
struct Placed {
    const Block* block;
    double top;
};
using Page = std::vector<Placed>;

// Builds its blocks once, in the constructor; paginate only reads them. The closures capture this,
// so the object has to stay where it was built.
class ReportLayout {
public:
    ReportLayout(const ReportContent& content, double width) : content_(content), width_(width) {
        // Has to come before build(), which walks ordered_ for the table and the chart.
        ordered_ = rowsByPlace(content.table);
        build();
    }

    // Fills pages greedily from the top, in block order. bodyHeight is in layout units and
    // excludes the footer. There is at least one page, even with no blocks.
    std::vector<Page> paginate(double bodyHeight) const {
        std::vector<Page> pages(1);
        double y = 0;
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            const Block& block = *blocks_[i];
            // For a heading of 90, a header row of 60 that also keeps with next, and a first row
            // of 60, this grows to 210: the heading moves to a new page unless all three fit.
            double needed = block.height;
            // A heading goes with what follows it, as far as the next block that may stand alone.
            for (std::size_t j = i; j < blocks_.size() && blocks_[j]->keepWithNext && j + 1 < blocks_.size(); ++j)
                needed += blocks_[j + 1]->height;
            // Without the test on y, a block taller than the page would leave an empty page before
            // it; as it is, it starts at the top and runs over.
            if (y > 0 && y + needed > bodyHeight) {
                pages.emplace_back();
                y = 0;
                // A table's first row does not get its header twice: keepWithNext takes the
                // heading and the header row to the new page along with it.
                if (block.header != nullptr) {
                    pages.back().push_back({block.header, y});
                    y += block.header->height;
                }
            }
            pages.back().push_back({&block, y});
            y += block.height;
        }
        return pages;
    }

private:
    // The returned reference stays good while more blocks are added, because the vector holds
    // pointers and its growth does not move the blocks. Callers use it to set the header.
    Block& add(double height, std::function<void(QPainter&)> paint, bool keepWithNext = false) {
        blocks_.push_back(std::make_unique<Block>(Block{height, std::move(paint), nullptr, keepWithNext}));
        return *blocks_.back();
    }
    // Makes a block outside the list, for use as another block's header; pagination places it only
    // when such a block opens a page.
    std::unique_ptr<Block> make(double height, std::function<void(QPainter&)> paint) {
        return std::make_unique<Block>(Block{height, std::move(paint), nullptr, false});
    }

    double lineHeight(const QFont& font) const { return QFontMetricsF(font).height() * 1.4; }

    void heading(const QString& text) {
        const QFont font = reportFont(42, true);
        // The 30 units above the text set the section off from the one before. They remain when
        // the heading opens a page.
        add(lineHeight(font) + 30, [=, this](QPainter& p) {
            p.setFont(font);
            p.drawText(QRectF(0, 30, width_, lineHeight(font)), Qt::AlignLeft | Qt::AlignVCenter, text);
        }, true);
    }

    // A labelled line; a long value wraps under itself.
    void field(const QString& label, const QString& value) {
        const QFont font = body_;
        const double labelWidth = 260;
        // The rectangle is practically unlimited in height, so only the width decides where the
        // value wraps.
        const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, width_ - labelWidth, 1e6),
                                                               Qt::TextWrapAnywhere, value);
        // Wrapped text plus the slack of one line. With a font height of 50, a line height is 70:
        // one line gives max(70, 50 + 20) = 70, three lines of 50 give 150 + 20 = 170.
        const double height = std::max(lineHeight(font), bounds.height() + lineHeight(font) - QFontMetricsF(font).height());
        add(height, [=, this](QPainter& p) {
            p.setFont(font);
            p.drawText(QRectF(0, 0, labelWidth, lineHeight(font)), Qt::AlignLeft | Qt::AlignVCenter, label + u'：');
            // Half the slack goes above the value, which puts its first line level with the label
            // centred in the first line's height.
            p.drawText(QRectF(labelWidth, (lineHeight(font) - QFontMetricsF(font).height()) / 2, width_ - labelWidth, height),
                       Qt::TextWrapAnywhere, value);
        });
    }

    // One line only: it neither wraps nor shrinks, unlike wrapped().
    void text(const QString& line, const QFont& font) {
        add(lineHeight(font), [=, this](QPainter& p) {
            p.setFont(font);
            p.drawText(QRectF(0, 0, width_, lineHeight(font)), Qt::AlignLeft | Qt::AlignVCenter, line);
        });
    }

    // The order of calls here is the order on paper. An empty boxes list means a single count,
    // whose time, folder, review file and bounds are printed directly; with boxes, boxesSection
    // prints them for each box. Closures run long after this returns, so they capture values, or
    // pointers into the content, and no locals by reference.
    void build() {
        const ReportContent& c = content_;
        const QFont title = reportFont(70, true);
        const QString titleText = reportTitle(c.projectName);
        // The block is 1.3 line heights but the title uses one, leaving the rest blank beneath it.
        add(lineHeight(title) * 1.3, [=, this](QPainter& p) {
            p.setFont(title);
            drawTextToFit(p, QRectF(0, 0, width_, lineHeight(title)), Qt::AlignCenter, titleText, 0.5);
        });
        field(QStringLiteral("项目名称"), c.projectName);
        field(QStringLiteral("表格类别"), c.formCategory);
        if (c.boxes.empty()) {
            field(QStringLiteral("计票时间"), timeText(c.countedAt));
            field(QStringLiteral("图片文件夹"), QDir::toNativeSeparators(c.pictureFolder));
        } else {
            QStringList names;
            for (const BoxSummary& box : c.boxes) names.append(box.name);
            field(QStringLiteral("票箱"),
                  QStringLiteral("%1个，合并计票：%2").arg(c.boxes.size()).arg(names.join(QStringLiteral("、"))));
        }
        field(QStringLiteral("候选人数"), QStringLiteral("%1人，应选%2人").arg(c.candidateCount).arg(c.table.electCount));

        if (!c.boxes.empty()) boxesSection();
        heading(c.boxes.empty() ? QStringLiteral("选票情况") : QStringLiteral("选票情况（各票箱合计）"));
        figureRows(c.table.figures);

        if (const QString warning = pendingReviewWarning(c.table.figures); !warning.isEmpty()) {
            const QFont bold = reportFont(36, true);
            add(lineHeight(bold), [=, this](QPainter& p) {
                p.setFont(bold);
                // The colour does not reach later blocks, since paintReport saves and restores the
                // painter around each one.
                p.setPen(QColor(0xc0, 0x39, 0x2b));
                p.drawText(QRectF(0, 0, width_, lineHeight(bold)), Qt::AlignLeft | Qt::AlignVCenter, warning);
            });
        }

        // electionSection dereferences the optional election, so this test must guard the call.
        if (c.table.election) electionSection();

        heading(QStringLiteral("得票情况（按赞成票排列）"));
        // Kept out of the list and owned by the layout, for repeating above rows that open a page.
        // The next line adds a second block with a copy of its paint function, which heads the
        // table where it starts.
        tableHeader_ = make(lineHeight(table_), [this](QPainter& p) { paintTableRow(p, nullptr); });
        add(tableHeader_->height, tableHeader_->paint, true);
        for (const ResultRow* row : ordered_) add(lineHeight(table_), [=, this](QPainter& p) { paintTableRow(p, row); }).header = tableHeader_.get();
        if (ordered_.empty()) text(QStringLiteral("（没有候选人）"), body_);
        if (const QString writeIns = writeInLine(c.table); !writeIns.isEmpty()) text(writeIns, body_);

        heading(QStringLiteral("赞成票图"));
        const QFont small = reportFont(30);
        text(voteChartKey(c.table), small);
        // text() has no parameter for this, so it is set on the newest block; the key then stays
        // with the heading before it and the first bar after it.
        blocks_.back()->keepWithNext = true;
        const QFont headingFont = reportFont(42, true);
        // Painted only where a bar opens a page, hence the title marking a continuation. Unlike
        // the table's header it has no copy in the list.
        chartHeader_ = make(lineHeight(headingFont), [=, this](QPainter& p) {
            p.setFont(headingFont);
            p.drawText(QRectF(0, 0, width_, lineHeight(headingFont)), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("赞成票图（续）"));
        });
        const double barHeight = lineHeight(table_) * 0.85;
        // Each block keeps only what it paints: a copy of the content in every row's block
        // would make the report's memory grow with the square of the candidates.
        const ResultTable* table = &c.table;
        for (const ResultRow* row : ordered_)
            add(barHeight, [=, this](QPainter& p) {
                paintVoteBar(p, QRectF(0, 0, width_, barHeight), 450, *row, *table, table_);
            }).header = chartHeader_.get();

        heading(QStringLiteral("复核与裁定"));
        text(QStringLiteral("需要复核而尚未裁定的选票：%1张").arg(c.table.figures.flagged), body_);
        text(QStringLiteral("按复核人员裁定计票的选票：%1张").arg(c.decided.size()), body_);
        constexpr int kDecidedPerLine = 3;
        // Seven decided ballots give lines of 3, 3 and 1; the minimum stops the last line at the
        // end of the list.
        for (std::size_t i = 0; i < c.decided.size(); i += kDecidedPerLine) {
            QStringList line;
            for (std::size_t k = i; k < std::min(c.decided.size(), i + kDecidedPerLine); ++k)
                line.append(QStringLiteral("第%1张 %2").arg(c.decided[k].ballot).arg(c.decided[k].fileName));
            text(QStringLiteral("    ") + line.join(QStringLiteral("；")), small);
        }
        if (c.boxes.empty()) {
            field(QStringLiteral("复核清单"), c.reviewFileName);
            field(QStringLiteral("SHA-256"), c.reviewFileSha256);
            text(QStringLiteral("复核清单列出每张选票文件的SHA-256，据此可以核对计票所用的图片未被改动。"), small);
            if (!c.readingBounds.isEmpty()) field(QStringLiteral("识读界限"), c.readingBounds);
        } else {
            text(QStringLiteral("各票箱的复核清单及其SHA-256见“各票箱”；复核清单列出每张选票文件的SHA-256。"), small);
        }

        if (!c.reviewList.empty()) reviewListSection();

        heading(QStringLiteral("签名"));
        const double signatureHeight = 150;
        // All three signature lines form one block of 450 units, so they cannot be split between
        // pages. The baselines fall at 110, 260 and 410, leaving room to sign above each rule; at
        // a width of 1700 the rule runs from 360 to 935 and the date starts at 1020.
        add(signatureHeight * 3, [=, this](QPainter& p) {
            p.setFont(body_);
            const QStringList roles = {QStringLiteral("计票人"), QStringLiteral("监票人"), QStringLiteral("总监票人")};
            for (int i = 0; i < roles.size(); ++i) {
                const double base = signatureHeight * (i + 1) - 40;
                p.drawText(QPointF(0, base), roles[i] + QStringLiteral("（签名）："));
                p.drawLine(QPointF(360, base + 8), QPointF(width_ * 0.55, base + 8));
                p.drawText(QPointF(width_ * 0.6, base), QStringLiteral("日期：        年      月      日"));
            }
        });
    }

    // An invalid time gives an empty string.
    static QString timeText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy年M月d日 HH:mm:ss")); }

    // The figures, four to a line.
    void figureRows(const BallotFigures& figures) {
        const QStringList lines = figureLines(figures);
        constexpr int kPerLine = 4;
        // Ten figures make rows of 4, 4 and 2, as mid() stops at the end. Each row is its own
        // block, so a page may break between rows; at a width of 1700 the columns start at 0, 425,
        // 850 and 1275.
        for (qsizetype i = 0; i < lines.size(); i += kPerLine) {
            const QStringList line = lines.mid(i, kPerLine);
            add(lineHeight(body_), [=, this](QPainter& p) {
                p.setFont(body_);
                for (qsizetype k = 0; k < line.size(); ++k)
                    p.drawText(
                        QRectF(static_cast<double>(k) * width_ / kPerLine, 0, width_ / kPerLine, lineHeight(body_)),
                        Qt::AlignLeft | Qt::AlignVCenter, line[k]);
            });
        }
    }

    // Every box of a combined count: where and when it was counted, its figures, and the
    // review file that names its every scan.
    void boxesSection() {
        heading(QStringLiteral("各票箱"));
        const QFont bold = reportFont(38, true);
        const QFont small = reportFont(30);
        // front() needs at least one box, which build() checks before calling. When the bounds
        // differ, each box prints its own below; when they agree, they are printed once after the
        // loop, and not at all if empty.
        const bool sameBounds = std::all_of(content_.boxes.begin(), content_.boxes.end(), [&](const BoxSummary& box) {
            return box.readingBounds == content_.boxes.front().readingBounds;
        });
        for (const BoxSummary& box : content_.boxes) {
            text(box.name, bold);
            // Name, folder and time each hold on to the block after them, so a box's name appears
            // with at least its first row of figures. What follows may go to the next page.
            blocks_.back()->keepWithNext = true;
            field(QStringLiteral("图片文件夹"), QDir::toNativeSeparators(box.folder));
            blocks_.back()->keepWithNext = true;
            field(QStringLiteral("计票时间"), timeText(box.countedAt));
            blocks_.back()->keepWithNext = true;
            figureRows(box.figures);
            field(QStringLiteral("复核清单"), box.reviewFileName);
            field(QStringLiteral("SHA-256"), box.reviewFileSha256);
            if (!box.readingBounds.isEmpty() && !sameBounds) field(QStringLiteral("识读界限"), box.readingBounds);
        }
        // Boxes counted by the same bounds (the usual case) have them said once.
        if (sameBounds && !content_.boxes.front().readingBounds.isEmpty())
            field(QStringLiteral("识读界限"), content_.boxes.front().readingBounds);
        text(QStringLiteral("每个票箱的复核清单列出该票箱每张选票文件的SHA-256，据此可以核对计票所用的图片未被改动。"),
             small);
    }

    // The election's figures, whether it stands (in bold, red when it does not), the rule it
    // was judged by and what is left open.
    void electionSection() {
        const ElectionResult& e = *content_.table.election;
        heading(QStringLiteral("选举结果"));
        const QStringList lines = electionLines(content_.table);
        const QString validity = validityText(e.validity);
        for (const QString& line : lines) {
            // The validity line is recognised by its text, so electionLines must contain exactly
            // what validityText returns; otherwise it is printed like the other lines. Values
            // other than Void are printed in black.
            if (line == validity) {
                const QFont bold = reportFont(40, true);
                const QColor colour = e.validity == Validity::Void ? QColor(0xc0, 0x39, 0x2b) : QColor(Qt::black);
                add(lineHeight(bold), [=, this](QPainter& p) {
                    p.setFont(bold);
                    p.setPen(colour);
                    p.drawText(QRectF(0, 0, width_, lineHeight(bold)), Qt::AlignLeft | Qt::AlignVCenter, line);
                });
            } else {
                wrapped(line, body_);
            }
        }
    }

    // Every ballot still waiting for review and every one counted by a decision: the file
    // and its SHA-256, the reasons, what was decided.
    void reviewListSection() {
        heading(QStringLiteral("复核清单（需要复核和经裁定的选票）"));
        const QFont small = reportFont(30);
        const QFont bold = reportFont(30, true);
        for (const ListedReview& entry : content_.reviewList) {
            wrapped(QStringLiteral("第%1张  %2").arg(entry.ballot).arg(entry.fileName), bold);
            // Every line of an entry but the last keeps with the next, so file, checksum, reasons
            // and decision share a page. Without reasons, the checksum is tied straight to the
            // decision.
            blocks_.back()->keepWithNext = true;
            wrapped(QStringLiteral("    SHA-256：") + entry.sha256, small);
            blocks_.back()->keepWithNext = true;
            if (!entry.reasons.isEmpty()) {
                wrapped(QStringLiteral("    原因：") + entry.reasons.join(QStringLiteral("；")), small);
                blocks_.back()->keepWithNext = true;
            }
            wrapped(entry.decision.isEmpty() ? QStringLiteral("    裁定：尚未裁定，按识读结果计票")
                                             : QStringLiteral("    裁定：") + entry.decision,
                    small);
        }
    }

    // A line of text that wraps within the width.
    void wrapped(const QString& line, const QFont& font) {
        // Breaking anywhere is needed for checksums and file names, which may have no spaces to
        // wrap at. The height follows the same rule as in field(), over the full width.
        const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, width_, 1e6), Qt::TextWrapAnywhere, line);
        const double height =
            std::max(lineHeight(font), bounds.height() + lineHeight(font) - QFontMetricsF(font).height());
        add(height, [=, this](QPainter& p) {
            p.setFont(font);
            p.drawText(QRectF(0, (lineHeight(font) - QFontMetricsF(font).height()) / 2, width_, height),
                       Qt::TextWrapAnywhere, line);
        });
    }

    // A null row paints the header, so titles and figures share the same column positions.
    void paintTableRow(QPainter& p, const ResultRow* row) const {
        // These seven widths add up to 1330; the eighth column, the marks, takes what is left, 370
        // at a width of 1700.
        static const double widths[] = {110, 420, 150, 150, 150, 150, 200};
        const double height = lineHeight(table_);
        QStringList cells;
        if (row == nullptr) {
            cells = {QStringLiteral("名次"), QStringLiteral("姓名"), QStringLiteral("赞成"), QStringLiteral("反对"),
                     QStringLiteral("弃权"), QStringLiteral("废票"), QStringLiteral("得票率"), QStringLiteral("标记")};
            // Filled first, so that the titles are drawn over the shading.
            p.fillRect(QRectF(0, 0, width_, height), QColor(0xe8, 0xec, 0xf2));
        } else {
            cells = {QString::number(row->place), row->name};
            // The columns line up with the titles only when votes has four entries: they take
            // cells 2 to 5, the share cell 6 and the marks cell 7.
            for (std::size_t k = 0; k < row->votes.size(); ++k) cells.append(voteCellText(*row, k));
            cells.append(shareText(row->votes[0], content_.table.figures.counted));
            cells.append(rowMarks(*row, content_.table).join(u' '));
        }
        p.setFont(row == nullptr ? reportFont(table_.pixelSize(), true) : table_);
        double x = 0;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const double w = i < 7 ? widths[i] : width_ - x;
            // Right-aligned in candidate rows, except for the name (1) and the marks (7). The
            // header row is left-aligned throughout.
            const bool number = row != nullptr && i != 1 && i != 7;
            // A margin of 15 on each side: the name column of 420 leaves 390 for text.
            const QRectF cell(x + 15, 0, w - 30, height);
            drawTextToFit(p, cell, (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, cells[i]);
            x += w;
        }
        p.setPen(QPen(QColor(0xa0, 0xa8, 0xb4), 2));
        p.drawLine(QPointF(0, height), QPointF(width_, height));
        p.setPen(Qt::black);
    }

    // A reference, not a copy: the caller's content must outlive the layout and its painting.
    const ReportContent& content_;
    const double width_;
    // The two fonts have initialisers here, so they are ready when the constructor's body calls
    // build().
    const QFont body_ = reportFont(36);
    const QFont table_ = reportFont(34);
    // Points into content_.table.rows; the rows must not be added to, removed or moved meanwhile.
    std::vector<const ResultRow*> ordered_;
    std::vector<std::unique_ptr<Block>> blocks_;
    // Owned for as long as the layout, because the rows' and bars' header pointers refer to them.
    std::unique_ptr<Block> tableHeader_, chartHeader_;
};

}  // namespace

ReportContent reportContent(const ProjectRecord& project, const RunResults& results, const QString& pictureFolder,
                            const ElectionFigures& figures, const WriteInBook& writeInNames) {
    ResultTable table = makeResultTable(project, results);
    // Write-ins go in before the election is applied, so applyElection works on a table that
    // already holds them.
    addWriteIns(table, tallyWriteIns(usedWriteIns(results.reviews, project.electCount), writeInNames));
    applyElection(table, figures);
    // Values are matched to ReportContent's fields by position, so a change in the order of its
    // fields must be repeated here and in combinedReportContent. The empty values at the end leave
    // boxes empty, which makes build() treat this as a single count.
    return {project.projectName,
            project.formCategory,
            results.startedAt,
            QDir(pictureFolder).absolutePath(),
            project.candidateCount,
            std::move(table),
            decidedBallots(results.reviews),
            reviewFileName(project.projectName),
            results.reviewFileSha256,
            results.readingBounds,
            reviewListOf(results.reviews),
            countedScansChecksum(results.reviews),
            {},
            {}};
}

// Leaves the folder, review file, checksum and bounds of the whole empty, since each box has its
// own; the loop then fills boxes and gathers the decided and listed ballots of all boxes in box
// order.
ReportContent combinedReportContent(const ProjectRecord& project, const CombinedCount& combined,
                                    const ElectionFigures& figures) {
    ResultTable table = combinedResultTable(project, combined);
    applyElection(table, figures);
    ReportContent content{project.projectName,
                          project.formCategory,
                          {},
                          {},
                          project.candidateCount,
                          std::move(table),
                          {},
                          {},
                          {},
                          {},
                          {},
                          countedScansChecksum(combinedReviews(combined)),
                          {},
                          {}};
    for (const BoxCount& box : combined.boxes) {
        const RunResults& results = box.results;
        // Ends as the latest start among the boxes: starts at 9:10, 10:30 and 9:45 give 10:30.
        content.countedAt = std::max(content.countedAt, results.startedAt);
        content.boxes.push_back({box.box.name, box.box.folder, results.startedAt, box.figures,
                                 reviewFileName(project.projectName), results.reviewFileSha256, results.readingBounds});
        // The loop variable is a copy, so renaming leaves the source alone. The new name takes in
        // the box, because two boxes may hold files of the same name.
        for (DecidedBallot decided : decidedBallots(results.reviews)) {
            decided.fileName = fileInBox(box.box.name, decided.fileName);
            content.decided.push_back(decided);
        }
        for (ListedReview listed : reviewListOf(results.reviews)) {
            listed.fileName = fileInBox(box.box.name, listed.fileName);
            content.reviewList.push_back(listed);
        }
    }
    return content;
}

QString reportFileName(const QString& projectName) { return projectName + QStringLiteral("-计票结果.pdf"); }

// Shared by the first page, the footers and the PDF's own title, so that they agree.
QString reportTitle(const QString& projectName) { return projectName + QStringLiteral(" 计票结果"); }

std::vector<const ResultRow*> rowsByPlace(const ResultTable& table) {
    std::vector<const ResultRow*> rows;
    for (const ResultRow& row : table.rows) rows.push_back(&row);
    // Most votes in favour first. The sort is stable, so ties keep the table's order: 12, 30 and
    // 12 votes come out as rows 2, 1, 3. Only the order is made here; the place printed is the one
    // already in the row.
    std::stable_sort(rows.begin(), rows.end(), [](const ResultRow* a, const ResultRow* b) { return a->votes[0] > b->votes[0]; });
    return rows;
}

QPageLayout reportPageLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, kMarginsMm, QPageLayout::Millimeter);
}

// Returns the number of pages painted. Page size and margins come from the device's own layout,
// which must be set beforehand.
int paintReport(QPagedPaintDevice& device, const ReportContent& content) {
    // Device pixels per layout unit: at 600 dpi, 600 / 25.4 / 10 is about 2.36, so 170 mm, about
    // 4016 pixels, comes back as a width of about 1700 units.
    const double scale = device.logicalDpiX() / 25.4 / kUnitsPerMillimetre;
    const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const double width = area.width() / scale, height = area.height() / scale;
    const QFont footerFont = reportFont(30);
    // Twice the text height is reserved on every page; the footer sits at the bottom of it, clear
    // of the last block.
    const double footer = QFontMetricsF(footerFont).height() * 2;

    const ReportLayout layout(content, width);
    const std::vector<Page> pages = layout.paginate(height - footer);
    QPainter painter;
    beginPainting(painter, device);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t n = 0; n < pages.size(); ++n) {
        // Beginning the painter already opens the first page, so newPage() is called only from the
        // second on.
        if (n > 0 && !device.newPage()) raise(ErrorNumber::DeviceIo);
        painter.save();
        // Set inside the page's own save and restore; otherwise each page would multiply the scale
        // of the one before.
        painter.scale(scale, scale);
        for (const Placed& placed : pages[n]) {
            painter.save();
            // Moves the origin to the block's top. The restore after painting undoes this along
            // with any font or pen the block set.
            painter.translate(0, placed.top);
            placed.block->paint(painter);
            painter.restore();
        }
        // Every page names the election, so that no page (the signatures' above all) can be
        // taken for another election's.
        painter.setFont(footerFont);
        const QRectF foot(0, height - footer, width, footer);
        // The title gets the left 60% of the footer, leaving the right end for the page number,
        // which is drawn in the same band.
        drawTextToFit(painter, QRectF(foot.left(), foot.top(), foot.width() * 0.6, foot.height()),
                      Qt::AlignLeft | Qt::AlignBottom, reportTitle(content.projectName));
        painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("第 %1 页 共 %2 页").arg(n + 1).arg(pages.size()));
        painter.restore();
    }
    painter.end();
    return static_cast<int>(pages.size());
}

Outcome<QByteArray> reportPdf(const ReportContent& content) {
    // The page count is dropped here; a failure raised while painting comes back through pdfBytes
    // as the outcome's error.
    return pdfBytes({reportTitle(content.projectName), reportPageLayout(), 600},
                    [&](QPagedPaintDevice& device) { paintReport(device, content); });
}

Status writeReport(const QString& path, const ReportContent& content) {
    return guard([&] {
        // The whole PDF is made in memory first, so a failure in painting is raised before the
        // file at path is touched. valueOrRaise passes an error on to the guard, which returns it
        // as the status.
        const QByteArray bytes = reportPdf(content).valueOrRaise();
        writeFileAtomically(path, bytes).valueOrRaise();
    });
}

}  // namespace votarel
