/*
 * Shows the result of a count as figures, a sortable table and a bar chart, and lets the user add
 * election figures, write-in names and further ballot boxes before saving or printing the report.
 * Everything on display comes from content_: each action changes or replaces it, then
 * showResultsAgain refills the labels, the table model and the chart. combined_ decides the mode:
 * while it is empty the view stands for one count in folder_, and once combine has filled it,
 * names, reviews and the report folder follow the boxes. The chart holds pointers into
 * content_.table, so a change of content_ must be followed by a refill before the event loop
 * paints again.
 */
#include "ui/project/results_view.h"

#include <QCollator>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QFileInfo>
#include <QProgressDialog>

#include "report/vote_chart.h"
#include "ui/project/ballot_boxes_panel.h"
#include "ui/review/review_list.h"
#include "ui/project/election_figures_dialog.h"
#include "ui/project/write_in_names_dialog.h"

namespace votarel::ui {

namespace {

// The bars of votes for, most first, painted as the report paints them.
class VoteChart final : public QWidget {
public:
    VoteChart(const ResultTable& table, QWidget* parent) : QWidget(parent), table_(table) {
        setObjectName(QStringLiteral("VoteChart"));
        takeRows();
    }
    // The table's rows again, after the table was made anew (names written in were added).
    void takeRows() {
        // The old pointers may refer to rows that are gone by now, so the list is replaced whole
        // before the repaint is asked for.
        rows_ = rowsByPlace(table_);
        // The 4 pixels are the 2 above the first bar and 2 below the last. With a row height of 22
        // and three rows the minimum is 70, and the last bar runs from 46 to 68. The scroll area
        // may stretch the chart but not shrink it below this, so long lists scroll.
        setMinimumHeight(rowHeight() * static_cast<int>(rows_.size()) + 4);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            // Positions count from the widget's top, not from the visible part; a bar keeps its
            // place whichever part the scroll area exposes.
            const QRectF row(4, 2 + static_cast<double>(i) * rowHeight(), width() - 8, rowHeight());
            paintVoteBar(painter, row, fontMetrics().averageCharWidth() * 14, *rows_[i], table_, font());
        }
    }

private:
    // Taken from the font, so that larger text gets taller bars; takeRows and paintEvent must use
    // the same value or the last bars would be cut off.
    int rowHeight() const { return fontMetrics().height() + 6; }

    // Borrowed from the view's content_. Assigning a new value to content_ keeps this reference
    // good, but not the row pointers below.
    const ResultTable& table_;
    std::vector<const ResultRow*> rows_;
};

// Sorting by the cells' values; names (and other text) in the order of their pinyin, as a
// Chinese reader looks them up, whatever the desktop's own language.
class ResultsSorting final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        // Compares the values cell() stored for sorting, not the text shown, so 9 votes come
        // before 10 although "10" is the smaller string.
        const QVariant a = left.data(sortRole()), b = right.data(sortRole());
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
            return collator_.compare(a.toString(), b.toString()) < 0;
        // Places, votes and shares are numbers and take the standard comparison, which reads the
        // same sort role.
        return QSortFilterProxyModel::lessThan(left, right);
    }

private:
    const QCollator collator_{QLocale(QLocale::Chinese, QLocale::China)};
};

// Figures such as "需要复核：10张" each kept on one line: the label wraps only between them.
// Rich text keeps white-space to blocks, and Chinese text may break between any two
// characters, so a word joiner (U+2060, never drawn) stands between the characters of each.
QString unbrokenItems(const QStringList& items) {
    // For example "10张" becomes five characters: 1, joiner, 0, joiner, 张. With no break allowed
    // inside an item, the line can wrap only at a separator.
    QStringList joined;
    for (const QString& item : items) {
        QString unbroken;
        for (qsizetype i = 0; i < item.size(); ++i) {
            // No joiner goes before the first character, nor between the two halves of a surrogate
            // pair, which would split one character into two invalid ones.
            if (i > 0 && !item[i].isLowSurrogate()) unbroken += QChar(0x2060);
            unbroken += item[i];
        }
        // Escaped after the joiners are in; the other way round they would land inside entities
        // such as &amp; and break them.
        joined.append(unbroken.toHtmlEscaped());
    }
    // The three non-breaking spaces give the gap its width, and the plain space at the end is
    // where the label may wrap.
    return joined.join(QStringLiteral("&nbsp;&nbsp;&nbsp; "));
}

// Text and sort value are kept apart so that a cell can show a formatted figure and still sort by
// the number behind it. The item has no owner until appendRow hands it to the model.
QStandardItem* cell(const QString& text, const QVariant& sortValue, bool number) {
    auto* item = new QStandardItem(text);
    item->setData(sortValue, Qt::UserRole);
    item->setEditable(false);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

// The parameters are moved into the members first, so the body reads content_ and never content.
// The widgets are built empty, showResults fills them, and the sort and the column widths come
// last because they need the rows.
ResultsView::ResultsView(AppState& state, ReportContent content, QString folder, QWidget* parent)
    : QDialog(parent), state_(state), content_(std::move(content)), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("ResultsView"));
    setWindowTitle(QStringLiteral("计票结果 - ") + content_.projectName);

    figures_ = new QLabel(this);
    figures_->setObjectName(QStringLiteral("lblFigures"));
    figures_->setWordWrap(true);
    // This label takes HTML, so text from outside, such as folder and box names, must be escaped
    // before it goes in. The election label below is plain text and needs no escaping.
    figures_->setTextFormat(Qt::RichText);
    election_ = new QLabel(this);
    election_->setObjectName(QStringLiteral("lblElection"));
    election_->setWordWrap(true);
    election_->setTextFormat(Qt::PlainText);

    model_ = new QStandardItemModel(0, ColumnCount, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("名次"), QStringLiteral("姓名"), QStringLiteral("赞成"),
                                       QStringLiteral("反对"), QStringLiteral("弃权"), QStringLiteral("废票"),
                                       QStringLiteral("得票率"), QStringLiteral("标记")});
    // Sorting rearranges this proxy and leaves model_ in the project's order, which is what lets
    // ties fall back to that order.
    sorted_ = new ResultsSorting(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(Qt::UserRole);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("tblResults"));
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setTabKeyNavigation(false);  // else Tab walks every cell before leaving the table
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    key_ = new QLabel(this);
    // The chart reads content_.table in place, so it has no copy to keep up to date, but it must
    // be told through takeRows when the rows change.
    chart_ = new VoteChart(content_.table, this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(chart_);
    scroll->setWidgetResizable(true);

    save_ = new QPushButton(QStringLiteral("保存PDF报告(&S)"), this);
    save_->setObjectName(QStringLiteral("cmdSaveReport"));
    print_ = new QPushButton(QStringLiteral("打印报告(&P)..."), this);
    print_->setObjectName(QStringLiteral("cmdPrintReport"));
    electionButton_ = new QPushButton(QStringLiteral("选举数据(&E)..."), this);
    electionButton_->setObjectName(QStringLiteral("cmdElectionFigures"));
    writeInButton_ = new QPushButton(QStringLiteral("另选姓名(&W)..."), this);
    writeInButton_->setObjectName(QStringLiteral("cmdWriteIns"));
    combineButton_ = new QPushButton(QStringLiteral("合并其他票箱(&B)..."), this);
    combineButton_->setObjectName(QStringLiteral("cmdCombineBoxes"));
    boxesPanel_ = new BallotBoxesPanel(this);
    boxesPanel_->hide();  // until a box is combined
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(combineButton_, QDialogButtonBox::ActionRole);
    buttons->addButton(writeInButton_, QDialogButtonBox::ActionRole);
    buttons->addButton(electionButton_, QDialogButtonBox::ActionRole);
    buttons->addButton(save_, QDialogButtonBox::ActionRole);
    buttons->addButton(print_, QDialogButtonBox::ActionRole);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    // Hidden until given what they need: a count's write-ins, the project to combine boxes
    // for. Only after the last button is added, as a button box shows its buttons each time
    // one is added.
    writeInButton_->setVisible(false);
    combineButton_->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boxesPanel_);
    layout->addWidget(figures_);
    layout->addWidget(election_);
    layout->addWidget(table_, 3);
    layout->addWidget(key_);
    layout->addWidget(scroll, 2);
    layout->addWidget(buttons);
    resize(760, 680);

    // Top to bottom, as they stand; the keyboard starts at the results.
    setTabOrder(boxesPanel_->table(), boxesPanel_->reviewButton());
    setTabOrder(boxesPanel_->reviewButton(), boxesPanel_->removeButton());
    setTabOrder(boxesPanel_->removeButton(), table_);
    setTabOrder(table_, scroll);
    setTabOrder(scroll, combineButton_);
    setTabOrder(combineButton_, writeInButton_);
    setTabOrder(writeInButton_, electionButton_);
    setTabOrder(electionButton_, save_);
    setTabOrder(save_, print_);
    setTabOrder(print_, buttons->button(QDialogButtonBox::Close));
    table_->setFocus();
    // No button is the view's default: it would take the Enter that opens a box from the
    // boxes' table (a dialog picks its first button as default, even one hidden). Buttons
    // are pressed with the space bar or their keys.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &ResultsView::saveReport);
    connect(print_, &QPushButton::clicked, this, &ResultsView::printReport);
    connect(electionButton_, &QPushButton::clicked, this, &ResultsView::enterElectionFigures);
    connect(writeInButton_, &QPushButton::clicked, this, &ResultsView::enterWriteInNames);
    connect(combineButton_, &QPushButton::clicked, this, &ResultsView::addBox);
    connect(boxesPanel_, &BallotBoxesPanel::reviewRequested, this, &ResultsView::reviewBox);
    connect(boxesPanel_, &BallotBoxesPanel::removeRequested, this, &ResultsView::removeBox);
    // The write-in button names the chosen box, so it has to be worked out again whenever the
    // choice moves.
    connect(boxesPanel_, &BallotBoxesPanel::currentBoxChanged, this, &ResultsView::updateWriteInButton);
    showResults();
    // Most votes for first; ties keep the project's order.
    table_->sortByColumn(For, Qt::DescendingOrder);
    table_->resizeColumnsToContents();
}

// Rebuilds all that is shown from content_ alone and can be called any number of times. It does
// not touch the files, combined_ or the buttons.
void ResultsView::showResults() {
    const ResultTable& results = content_.table;
    // A long folder path may wrap anywhere; the figures only between one another.
    QString where = QStringLiteral("图片文件夹：") + QDir::toNativeSeparators(content_.pictureFolder);
    if (!content_.boxes.empty()) {
        QStringList names;
        for (const BoxSummary& box : content_.boxes) names.append(box.name);
        where =
            QStringLiteral("合并计票：%1个票箱（%2）").arg(content_.boxes.size()).arg(names.join(QStringLiteral("、")));
    }
    QString figures = where.toHtmlEscaped() + QStringLiteral("&nbsp;&nbsp;&nbsp; ") +
                      unbrokenItems({QStringLiteral("计票时间：") +
                                     content_.countedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}) +
                      QStringLiteral("<br>") + unbrokenItems(figureLines(results.figures));
    // The warning and the write-in line each take a line of their own, and an empty text adds
    // none, so no blank line is left.
    if (const QString warning = pendingReviewWarning(results.figures); !warning.isEmpty())
        figures += QStringLiteral("<br>") + warning.toHtmlEscaped();
    if (const QString writeIns = writeInLine(results); !writeIns.isEmpty())
        figures += QStringLiteral("<br>") + writeIns.toHtmlEscaped();
    figures_->setText(figures);

    // The election's lines; void is said in bold red, as the report says it.
    // The figures on one line, then what follows from them on another, to leave the table
    // its room.
    QStringList election = electionLines(results);
    // Four lines A, B, C, D become "A" and "B；C；D"; one or two lines stay as they are.
    if (election.size() > 2) election = QStringList{election.first(), election.mid(1).join(QStringLiteral("；"))};
    // Put in front after the joining, as otherwise the note would count as the first line and the
    // figures would be run together with what follows from them. A note alone is enough to make
    // the label visible.
    if (!content_.electionNote.isEmpty()) election.prepend(content_.electionNote);
    election_->setText(election.join(u'\n'));
    election_->setVisible(!election.isEmpty());
    const bool isVoid = results.election && results.election->validity == Validity::Void;
    // The empty style matters when corrected figures make a void election valid: without it the
    // red would stay from the time before.
    election_->setStyleSheet(isVoid ? QStringLiteral("color: #c0392b; font-weight: bold;") : QString());

    // Takes out the rows but keeps the headings, which clearing the model would remove as well.
    model_->removeRows(0, model_->rowCount());
    for (const ResultRow& row : results.rows) {
        // Items must follow the order of the headings. The votes fill the columns 赞成, 反对, 弃权 and
        // 废票, so a row needs exactly four of them for share and marks to land under their own
        // headings.
        QList<QStandardItem*> items = {cell(QString::number(row.place), row.place, true),
                                       cell(row.name, row.name, false)};
        for (std::size_t k = 0; k < row.votes.size(); ++k) items.append(cell(voteCellText(row, k), row.votes[k], true));
        // The share is votes for over the ballots counted. The text is for reading and the value
        // for sorting, both from the same two numbers.
        items.append(cell(shareText(row.votes[0], results.figures.counted),
                          shareOf(row.votes[0], results.figures.counted), true));
        const QString marks = rowMarks(row, results).join(QStringLiteral("，"));
        items.append(cell(marks, marks, false));
        if (rowStandsOut(row, results)) {
            for (QStandardItem* item : items) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setBackground(QColor(0xe3, 0xec, 0xf7));
            }
        }
        model_->appendRow(items);
    }
    key_->setText(voteChartKey(results));
    // The chart comes last, when content_ is settled. The cast holds because the constructor makes
    // chart_ a VoteChart.
    static_cast<VoteChart*>(chart_)->takeRows();
}

// The figures are saved first and applied after: if the file cannot be written, the view keeps
// showing what it showed before, and the report cannot carry figures that were not kept.
void ResultsView::enterElectionFigures() {
    ElectionFigures current = content_.table.election ? content_.table.election->figures : ElectionFigures{};
    ElectionFiguresDialog dialog(current, content_.table.figures.counted, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const ElectionFigures entered = dialog.figures();
    const QString path = QDir(reportFolder()).filePath(electionFiguresFileName(content_.projectName));
    // The checksum of the scans is stored with the figures and ties them to these ballots, so that
    // they can be told from figures entered for others.
    const Status saved = saveElectionFigures(path, {entered, content_.scansChecksum});
    if (!saved) {
        state_.platform.messages->show(this, kApplicationTitle, saved.error().messageText(), BoxIcon::Warning,
                                       BoxButtons::Ok);
        return;
    }
    // The note spoke of figures that were not applied; the ones just entered take their place.
    content_.electionNote.clear();
    applyElection(content_.table, entered);
    showResultsAgain();
    state_.status(QStringLiteral("选举数据已保存：") + QDir::toNativeSeparators(path));
}

void ResultsView::setWriteIns(WriteInSource source) {
    writeIns_ = std::move(source);
    updateWriteInButton();
}

// For one count the number of write-in cells decides whether the button is there at all. For
// combined boxes it is there if some box has write-ins, and enabled if the chosen one has.
void ResultsView::updateWriteInButton() {
    if (!combined_) {
        const std::size_t cells = writeIns_ ? writeIns_->used.size() : 0;
        writeInButton_->setVisible(cells > 0);
        writeInButton_->setEnabled(true);
        writeInButton_->setText(QStringLiteral("另选姓名（%1栏）(&W)...").arg(cells));
        return;
    }
    // The names are typed per box, into its own folder: the button follows the box chosen
    // and stays in its place while any box has write-ins.
    bool any = false;
    for (const BoxCount& box : combined_->boxes)
        any = any || !usedWriteIns(box.results.reviews, combineProject_->electCount).empty();
    // The table may still hold the rows of the boxes before while it is filled anew.
    const auto current =
        std::min(static_cast<std::size_t>(std::max(boxesPanel_->currentBox(), 0)), combined_->boxes.size() - 1);
    // The index is held within the list: with two boxes, -1 (no box chosen) gives 0, and a 3 left
    // from a longer list gives 1. This needs at least one box in combined_.
    const BoxCount& box = combined_->boxes[current];
    const std::size_t cells = usedWriteIns(box.results.reviews, combineProject_->electCount).size();
    writeInButton_->setVisible(any);
    writeInButton_->setEnabled(cells > 0);
    writeInButton_->setText(QStringLiteral("另选姓名（%1，%2栏）(&W)...").arg(box.box.name).arg(cells));
}

// Names are saved by the dialog into the folder of the count or box they belong to. The results
// are then made anew from the files instead of being patched here, so the names pass through the
// same steps as on opening.
void ResultsView::enterWriteInNames() {
    if (!combined_) {
        if (!writeIns_) return;
        WriteInNamesDialog dialog(state_, writeIns_->project, folder_, writeIns_->used, this);
        // Closing the dialog without having saved leaves the files as they were, so there is
        // nothing to make anew.
        if (dialog.exec() != QDialog::Accepted || !dialog.saved()) return;
        content_ = writeIns_->remake();
        showResultsAgain();
        state_.status(QStringLiteral("另选他人的姓名已保存：") +
                      QDir::toNativeSeparators(QDir(folder_).filePath(writeInNameFileName(content_.projectName))));
        return;
    }
    const int current = boxesPanel_->currentBox();
    if (current < 0 || current >= static_cast<int>(combined_->boxes.size())) return;
    const BoxCount& count = combined_->boxes[static_cast<std::size_t>(current)];
    // Kept apart: combining again below replaces the boxes.
    const BallotBox box = count.box;
    std::vector<UsedWriteIn> used = usedWriteIns(count.results.reviews, combineProject_->electCount);
    if (used.empty()) return;
    WriteInNamesDialog dialog(state_, *combineProject_, box.folder, std::move(used), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.saved()) return;
    (void)combine(combinedBoxes());
    // Said even if combining again failed, because the names were already on disk by then.
    state_.status(QStringLiteral("另选他人的姓名已保存：") +
                  QDir::toNativeSeparators(QDir(box.folder).filePath(writeInNameFileName(content_.projectName))));
}

// The row is the position on screen under the current sorting, not the row in model_.
QString ResultsView::cellText(int row, int column) const { return sorted_->index(row, column).data().toString(); }

// Column and order are read before the refill and set again after it, so a sorting the user picked
// by a heading outlives a change of the results.
void ResultsView::showResultsAgain() {
    const int sortColumn = sorted_->sortColumn();
    const Qt::SortOrder order = sorted_->sortOrder();
    showResults();
    table_->sortByColumn(sortColumn, order);
}

// combine and updateWriteInButton use combineProject_ unchecked once boxes are combined. That
// holds because addBox, the way into combining, does nothing until the project has been given
// here.
void ResultsView::allowCombining(ProjectRecord project, std::function<ReportContent()> remakeOwn) {
    combineProject_ = std::move(project);
    remakeOwn_ = std::move(remakeOwn);
    combineButton_->setVisible(true);
}

// The report and figures of combined boxes belong to no single box, so they go beside the first
// box's folder: for /votes/box1 that is /votes.
QString ResultsView::reportFolder() const {
    return !combined_ ? folder_ : QFileInfo(combined_->boxes.front().box.folder).absoluteDir().path();
}

// Gives names and folders without the counts, as combine reads those anew. An empty list means
// nothing is combined yet, which is how addBox knows to ask for this count's own name.
std::vector<BallotBox> ResultsView::combinedBoxes() const {
    std::vector<BallotBox> boxes;
    if (combined_)
        for (const BoxCount& box : combined_->boxes) boxes.push_back(box.box);
    return boxes;
}

// Works on a local list and changes nothing in the view until combine succeeds, so cancelling any
// question, or a box that cannot be combined, leaves the results as they were.
void ResultsView::addBox() {
    if (!combineProject_) return;
    MessageBoxes& messages = *state_.platform.messages;
    const std::optional<QString> folder =
        messages.chooseFolder(this, QStringLiteral("选择另一个票箱的图片文件夹"), QFileInfo(folder_).absolutePath());
    if (!folder) return;
    std::vector<BallotBox> boxes = combinedBoxes();
    // Asks again after each unusable name, until one is accepted or the user cancels; the accepted
    // name loses its outer spaces.
    const auto askName = [&](const QString& boxFolder, const QString& prompt) -> std::optional<QString> {
        for (;;) {
            const std::optional<QString> name =
                messages.ask(this, QStringLiteral("票箱名称"), prompt, defaultBoxName(boxFolder));
            if (!name) return std::nullopt;
            const auto problem = boxNameProblem(*name);
            if (!problem) return name->trimmed();
            messages.show(this, kApplicationTitle, *problem, BoxIcon::Warning, BoxButtons::Ok);
        }
    };
    // This count's own box goes in first. removeBox and reportFolder rely on that place.
    if (boxes.empty()) {
        const auto own = askName(folder_, QStringLiteral("本次统计的票箱名称："));
        if (!own) return;
        boxes.push_back({*own, folder_});
    }
    const auto name = askName(*folder, QStringLiteral("所选文件夹的票箱名称：\n") + QDir::toNativeSeparators(*folder));
    if (!name) return;
    boxes.push_back({*name, *folder});
    if (combine(boxes)) state_.status(QStringLiteral("已合并票箱“%1”").arg(*name));
}

void ResultsView::removeBox(int box) {
    std::vector<BallotBox> boxes = combinedBoxes();
    // Index 0 is this count's own box and cannot be removed.
    if (box <= 0 || box >= static_cast<int>(boxes.size())) return;
    // From boxes A, B, C, removing 1 leaves A and C, which are combined again; removing 1 once
    // more leaves A alone and ends the combining. If combining again fails, the removed box stays
    // on display, since this is a copy.
    boxes.erase(boxes.begin() + box);
    if (boxes.size() > 1) {
        (void)combine(boxes);
        return;
    }
    // Only this count's box is left: the results are its own again.
    combined_.reset();
    // The focus moves before the panel is hidden, because the table inside the panel may hold it
    // and would lose it.
    table_->setFocus();
    boxesPanel_->hide();
    // Must come after combined_ is emptied, as that is what turns the button back to the write-ins
    // of the single count.
    updateWriteInButton();
    content_ = remakeOwn_();
    showResultsAgain();
}

void ResultsView::reviewBox(int box) {
    if (!combineProject_ || !combined_ || box < 0 || box >= static_cast<int>(combined_->boxes.size())) return;
    // This reference points into combined_, so it must not be used after the combine at the end,
    // which replaces the boxes.
    const BoxCount& count = combined_->boxes[static_cast<std::size_t>(box)];
    ReviewList list(state_, *combineProject_, count.box.folder, count.results.reviews, this);
    // Holds the checksum of each reviewed image in the boxes before this one: for box 2 those of
    // boxes 0 and 1, for box 0 none. The key is made with the box's name, as two boxes may use the
    // same file names.
    QHash<QString, QString> earlier;
    for (std::size_t b = 0; b < static_cast<std::size_t>(box); ++b)
        for (const BallotReview& review : combined_->boxes[b].results.reviews)
            earlier.insert(fileInBox(combined_->boxes[b].box.name, review.fileName), review.sha256);
    list.setEarlierBoxes(std::move(earlier));
    list.exec();
    // What was decided there shows (as a box to count again) once the boxes are read anew.
    (void)combine(combinedBoxes());
}

// Either replaces the combined state as a whole or, on failure, reports the error and leaves
// combined_ and content_ untouched. Callers that ignore the answer therefore go on showing the
// last good result.
bool ResultsView::combine(const std::vector<BallotBox>& boxes) {
    // The empty button text gives a dialog without a cancel button: the check runs to its end or
    // to an error.
    QProgressDialog progress(QStringLiteral("正在核对各票箱的图片……"), QString(), 0, 1, this);
    progress.setWindowTitle(kApplicationTitle);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    auto combined = combineBallotBoxes(*combineProject_, boxes, [&](int done, int total) {
        // The maximum goes first, since a value beyond the old range of 0 to 1 would not be taken.
        progress.setMaximum(total);
        progress.setValue(done);
    });
    // Closes the dialog on failure too, where the count may have stopped short of the maximum, so
    // that it does not stand in front of the message.
    progress.reset();
    if (!combined) {
        state_.platform.messages->show(this, kApplicationTitle, combined.error().messageText(), BoxIcon::Warning,
                                       BoxButtons::Ok);
        return false;
    }
    // Set before the figures are looked up, because reportFolder answers with the boxes' common
    // place only once combined_ is filled. It also has to precede showBoxes, whose change of the
    // current box leads to updateWriteInButton.
    combined_ = std::move(combined).value();
    // Figures entered for these very boxes' ballots apply, as for one count.
    const FiguresForCount kept = figuresForCount(
        QDir(reportFolder()).filePath(electionFiguresFileName(content_.projectName)), combinedReviews(*combined_));
    content_ = combinedReportContent(*combineProject_, *combined_, kept.figures);
    content_.electionNote = kept.notApplied;
    boxesPanel_->showBoxes(*combined_);
    boxesPanel_->show();
    boxesPanel_->table()->setFocus();  // to pick a box with the arrows
    updateWriteInButton();
    showResultsAgain();
    return true;
}

// Writes content_ as it stands, with names, election figures and boxes; sorting the table on
// screen has no effect on the report.
void ResultsView::saveReport() {
    const QString path = QDir(reportFolder()).filePath(reportFileName(content_.projectName));
    const Status written = writeReport(path, content_);
    if (!written) {
        state_.platform.messages->show(this, kApplicationTitle, written.error().messageText(), BoxIcon::Warning, BoxButtons::Ok);
        return;
    }
    state_.status(kReportSavedText + QDir::toNativeSeparators(path));
    state_.platform.messages->show(this, kApplicationTitle, kReportSavedText + QDir::toNativeSeparators(path),
                                   BoxIcon::Information, BoxButtons::Ok);
}

void ResultsView::printReport() {
    if (state_.platform.printing == nullptr) return;
    // Stays false if print reports that nothing was printed; then neither an error nor a success
    // is announced.
    bool printed = false;
    // An error thrown while printing or painting comes back as a status, so it ends in a message
    // box instead of leaving the click handler.
    const Status status = guard([&] {
        printed = state_.platform.printing->print(this, reportTitle(content_.projectName), reportPageLayout(),
                                                  [&](QPagedPaintDevice& device) { paintReport(device, content_); });
    });
    if (!status) {
        state_.platform.messages->show(this, kApplicationTitle, status.error().messageText(), BoxIcon::Warning, BoxButtons::Ok);
        return;
    }
    if (printed) state_.status(QStringLiteral("计票结果报告已送往打印机"));
}

}  // namespace votarel::ui
