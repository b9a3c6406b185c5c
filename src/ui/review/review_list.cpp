/*
 * Shows the ballots of one count that a person should look at, and lets the operator decide them
 * one by one or in batches. The constructor picks the listed reviews into rows_, whose entry n is
 * the index in reviews_ of table row n, so both must change together. Opening a row runs the
 * ballot viewer and takes its result back into the table. The batch buttons ask first, then write
 * through updateDecisions into the project's decision file in the picture folder, and markDecided
 * notes the rows after the write has succeeded. Vote totals are not touched here: decisions take
 * effect at the next count.
 */
#include "ui/review/review_list.h"

#include <QComboBox>
#include <algorithm>
#include <map>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/counting/ballot_decisions.h"
#include "core/storage/file_listing.h"
#include "ui/review/problem_ballot_viewer.h"

namespace votarel::ui {

namespace {

const QString kDecidedNote = QStringLiteral("已裁定，重新统计后生效");
// Doubles as a signal: markDecided compares its note with this text to give the row its normal
// colour back instead of greying it.
const QString kWithdrawnNote = QStringLiteral("已撤销裁定，重新统计后生效");
const QString kCountedByDecisionNote = QStringLiteral("已按裁定计票");
const QString kNotABallotNote = QStringLiteral("不是选票，未计入");
const QString kSameSheetNote = QStringLiteral("重复扫描，未计入");
const QString kTurnedNote = QStringLiteral("已转180°识读");
const QString kPageDecidedNote = QStringLiteral("已裁定%1，重新统计后生效");
// These two positions must match the order of the header labels and of the items set in the
// constructor.
constexpr int kNoteColumn = 2;
constexpr int kReasonsColumn = 3;

// Compares kinds as plain integers because the filter box stores them so, with -1 for all. A
// review without reasons gives no kind.
bool givesKind(const BallotReview& review, int kind) {
    return std::any_of(review.reasons.begin(), review.reasons.end(),
                       [&](const BallotReason& reason) { return static_cast<int>(reason.kind) == kind; });
}

}  // namespace

ReviewList::ReviewList(AppState& state, ProjectRecord project, QString folder, std::vector<BallotReview> reviews, QWidget* parent)
    : QDialog(parent), state_(state), project_(std::move(project)), folder_(std::move(folder)), reviews_(std::move(reviews)) {
    setObjectName(QStringLiteral("frmReviewList"));
    setWindowTitle(QStringLiteral("需要复核的选票"));
    // Decided ballots are listed too, greyed: a decision can be looked at and withdrawn.
    int flagged = 0;
    // Indices go in ascending, so the table keeps the order of the count. With reviews 2 and 7
    // flagged and 5 decided, rows_ becomes {2, 5, 7} and table row 1 stands for review 5.
    for (std::size_t i = 0; i < reviews_.size(); ++i) {
        if (reviews_[i].flagged()) ++flagged;
        if (reviews_[i].flagged() || reviews_[i].decided() || reviews_[i].turned) rows_.push_back(i);
    }

    // The first number is the whole count, not the rows listed. The second leaves out ballots that
    // are listed merely because they were decided or turned.
    auto* hint = new QLabel(QStringLiteral("共%1张选票，其中%2张需要复核。双击一行查看选票并记录裁定；裁定不改动图片文件，"
                                           "重新统计后按裁定计票。")
                                .arg(reviews_.size())
                                .arg(flagged),
                            this);
    hint->setWordWrap(true);
    // What has been decided stands in its own column before the reasons, so that a long
    // reason never hides it; each slot is named with its candidate.
    table_ = new QTableWidget(static_cast<int>(rows_.size()), 4, this);
    table_->setObjectName(QStringLiteral("tblReview"));
    table_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("文件名"), QStringLiteral("裁定"), QStringLiteral("原因")});
    table_->verticalHeader()->hide();
    // Without this a double-click would start editing the cell, while here it has to open the
    // ballot.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // chosenRows depends on whole-row selection, since selectedRows() reports a row when all its
    // columns are selected.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows at once: ten scanner test pages are decided together.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->horizontalHeader()->setStretchLastSection(true);
    const QStringList slotNames = slotNamesOf(project_);
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const std::size_t i = rows_[static_cast<std::size_t>(row)];
        // The number is the ballot's place in the whole count, from 1, so the column has gaps:
        // review 5 shows as 6 even when it stands in the second row.
        table_->setItem(row, 0, new QTableWidgetItem(QString::number(i + 1)));
        table_->setItem(row, 1, new QTableWidgetItem(reviews_[i].fileName));
        // The cell starts empty but its item has to exist, because markDecided writes through
        // item() in each column without a null check.
        table_->setItem(row, kNoteColumn, new QTableWidgetItem);
        const QString reasons = reasonsText(reviews_[i].reasons, slotNames);
        auto* reasonsItem = new QTableWidgetItem(reasons);
        // The tooltip puts each reason on a line of its own by breaking the text at the full-width
        // semicolons.
        reasonsItem->setToolTip(reasons.split(QStringLiteral("；")).join(u'\n'));
        table_->setItem(row, kReasonsColumn, reasonsItem);
        // The first match wins, so the specific page notes come before the general one: a page
        // that is no ballot says so even if decided() holds for it as well.
        if (reviews_[i].notABallot) {
            markDecided(row, kNotABallotNote);
        } else if (!reviews_[i].sameSheetAs.isEmpty()) {
            markDecided(row, kSameSheetNote);
        } else if (reviews_[i].decided()) {
            markDecided(row, kCountedByDecisionNote);
        } else if (reviews_[i].turned) {
            // Turned, but still to look at when the turned page is in doubt too.
            table_->item(row, kNoteColumn)->setText(kTurnedNote);
            if (!reviews_[i].flagged()) markDecided(row, kTurnedNote);
        }
    }
    table_->resizeColumnsToContents();
    // Columns are fitted to their contents once, here, while notes change later. Room for the
    // withdrawn note is reserved now so that it fits when a decision is taken back.
    table_->setColumnWidth(kNoteColumn, std::max(table_->columnWidth(kNoteColumn),
                                                 table_->fontMetrics().horizontalAdvance(kWithdrawnNote) + 16));
    // Long reasons wrap onto more lines of their row rather than being cut.
    table_->setWordWrap(true);
    table_->setTextElideMode(Qt::ElideNone);
    // The hidden vertical header still governs row heights, so this is what lets a row grow with
    // its wrapped reasons.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    // The kinds of reason among the listed ballots, each with how many ballots give it, so
    // that the reviewer can take one kind at a time (every doubtful mark, say).
    kindFilter_ = new QComboBox(this);
    kindFilter_->setObjectName(QStringLiteral("cboReasonKind"));
    // The data value -1 stands for no filter; showKind hides rows for values from 0 up.
    kindFilter_->addItem(QStringLiteral("全部（%1张）").arg(rows_.size()), -1);
    for (int kind = 0; kind < kReasonKinds; ++kind) {
        // A ballot with reasons of two kinds is counted under both, so the numbers can add up to
        // more than the total: three ballots, one of them with both kinds, may show as 2 and 2.
        const int ballots =
            static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [&](std::size_t i) { return givesKind(reviews_[i], kind); }));
        if (ballots > 0)
            kindFilter_->addItem(QStringLiteral("%1（%2张）").arg(reasonKindName(static_cast<ReasonKind>(kind))).arg(ballots), kind);
    }
    auto* kindLabel = new QLabel(QStringLiteral("原因(&R)："), this);
    kindLabel->setBuddy(kindFilter_);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(kindLabel);
    filterRow->addWidget(kindFilter_);
    filterRow->addStretch();
    // Connected after the entries are added, so the index change that the first entry causes does
    // not reach showKind; the list starts with all rows visible.
    connect(kindFilter_, &QComboBox::currentIndexChanged, this, [this] { showKind(kindFilter_->currentData().toInt()); });

    takeCertain_ = new QPushButton(QStringLiteral("采用确定的第二种识读"), this);
    takeCertain_->setObjectName(QStringLiteral("cmdTakeCertain"));
    takeCertain_->setToolTip(QStringLiteral("第二种识读把每个方框都看得清楚的选票，直接按第二种识读裁定"));
    notABallot_ = new QPushButton(QStringLiteral("所选不是选票(&N)"), this);
    notABallot_->setObjectName(QStringLiteral("cmdNotABallot"));
    notABallot_->setToolTip(
        QStringLiteral("所选的页不是选票（如扫描仪测试页、空白页）：重新统计后不计票，也不计入收回选票数"));
    turn_ = new QPushButton(QStringLiteral("所选转180°后识读(&T)"), this);
    turn_->setObjectName(QStringLiteral("cmdTurn"));
    turn_->setToolTip(QStringLiteral("所选的选票扫描时上下颠倒了：重新统计时转180°后识读"));
    sameSheet_ = new QPushButton(kSameSheetWords + QStringLiteral("(&D)"), this);
    sameSheet_->setObjectName(QStringLiteral("cmdSameSheet"));
    sameSheet_->setToolTip(
        QStringLiteral("所选的扫描图与原因中指出的那张是同一张选票扫描了两次：重新统计时只计排在前面的一张"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(takeCertain_);
    buttons->addWidget(notABallot_);
    buttons->addWidget(turn_);
    buttons->addWidget(sameSheet_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(filterRow);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    resize(820, 460);

    // A double-click or Enter on a row opens it (activated comes for both); Enter must never
    // reach a button that decides ballots in a batch.
    for (QPushButton* button : {takeCertain_, notABallot_, turn_, sameSheet_, close}) button->setAutoDefault(false);
    // The filter is laid out above the list and comes before it from the keyboard too.
    setTabOrder(kindFilter_, table_);
    // Each call puts its second widget right after its first, so the chain has to be built in this
    // order from the top down.
    setTabOrder(table_, takeCertain_);
    setTabOrder(takeCertain_, notABallot_);
    setTabOrder(notABallot_, turn_);
    setTabOrder(turn_, sameSheet_);
    setTabOrder(sameSheet_, close);
    connect(notABallot_, &QPushButton::clicked, this, [this] { decideSelectedPages(true); });
    connect(turn_, &QPushButton::clicked, this, [this] { decideSelectedPages(false); });
    connect(sameSheet_, &QPushButton::clicked, this, &ReviewList::decideSelectedRescans);
    connect(table_, &QTableWidget::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(takeCertain_, &QPushButton::clicked, this, &ReviewList::takeCertain);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Runs the viewer modally and reads its flags after it closes. The row is checked against rows_
// because it arrives from the table as a plain number.
void ReviewList::openRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    // Refers into reviews_, not rows_, so the file name is still valid for the message after the
    // row has been erased from rows_ below.
    const BallotReview& review = reviews_[rows_[static_cast<std::size_t>(row)]];
    // Only one of the folder's own ballot files is shown.
    const auto listed = listBallotFiles(folder_);
    // The folder is listed anew at each opening, so a scan removed since the count is reported
    // here instead of being passed to the viewer. The listing's own failure is tested first,
    // before its value is read.
    if (!listed || !listed.value().contains(review.fileName)) {
        state_.status(QStringLiteral("找不到选票文件：") + review.fileName);
        return;
    }
    // The context holds copies of the project, folder and review, so the viewer's work does not
    // alter the list's own data; its results come back through the flags read below.
    auto viewer = ProblemBallotViewer::openForReview(state_, ReviewContext{project_, folder_, review}, this);
    if (!viewer) {
        state_.status(viewer.error().messageText());
        return;
    }
    viewer.value()->exec();
    if (viewer.value()->decisionSaved()) markDecided(row, kDecidedNote);
    if (viewer.value()->decisionWithdrawn()) markDecided(row, kWithdrawnNote);
    // A scan deleted in the viewer has nothing left to review.
    if (viewer.value()->imageDeleted()) {
        // The table row and its entry in rows_ go together, or later rows would open the wrong
        // ballot. reviews_ keeps its entry, because the remaining indices are positions in it.
        table_->removeRow(row);
        rows_.erase(rows_.begin() + row);
        state_.status(QStringLiteral("已删除选票文件%1。重新选择图片文件夹后点击开始统计，统计结果才不再包含这张选票")
                          .arg(review.fileName));
    }
}

// Hiding a row leaves it in the table and in rows_, so row numbers still match. It may also stay
// selected, which is why chosenRows skips hidden rows.
void ReviewList::showKind(int kind) {
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
        table_->setRowHidden(row, kind >= 0 && !givesKind(reviews_[rows_[static_cast<std::size_t>(row)]], kind));
}

// Needs an item in all columns of the row. Any note but the withdrawn one greys the row; that one
// restores the palette's text colour.
void ReviewList::markDecided(int row, const QString& note) {
    table_->item(row, kNoteColumn)->setText(note);
    const bool decided = note != kWithdrawnNote;
    for (int column = 0; column < table_->columnCount(); ++column)
        table_->item(row, column)->setForeground(decided ? QBrush(Qt::gray) : table_->palette().text());
}

// Works on all reviews whatever the filter shows. The decisions are loaded once without the lock,
// to tell the operator how many ballots are on offer, and the choice is made afresh when writing.
void ReviewList::takeCertain() {
    const QString path = QDir(folder_).filePath(decisionFileName(project_.projectName));
    const auto found = DecisionBook::load(path);
    if (!found) {
        state_.platform.messages->show(this, kApplicationTitle, found.error().messageText(), BoxIcon::Warning, BoxButtons::Ok);
        return;
    }
    const std::size_t offered = certainSecondReadings(reviews_, project_, found.value()).size();
    if (offered == 0) {
        state_.status(QStringLiteral("没有可以按第二种识读裁定的选票：其余选票需要逐张查看"));
        return;
    }
    const BoxAnswer answer = state_.platform.messages->show(
        this, QStringLiteral("采用确定的第二种识读"),
        QStringLiteral("将按第二种识读裁定%1张选票：只有两种识读不一致、而第二种识读每个方框都看得清楚的选票。"
                       "已经记录的裁定不会改变。是否继续？")
            .arg(offered),
        BoxIcon::Question, BoxButtons::OkCancel);
    if (answer != BoxAnswer::Ok) return;
    // Taken again under the lock, from the decisions as they are now; the rows marked are
    // exactly the ballots decided here.
    QSet<QString> taken;
    // The hash is noted before the decision is moved into the book, as it cannot be relied on
    // afterwards. The change reports false when nothing is left to take.
    const bool saved = updateDecisions([&](DecisionBook& book) {
        for (BallotDecision& decision : certainSecondReadings(reviews_, project_, book)) {
            taken.insert(decision.sha256);
            book.set(std::move(decision));
        }
        return !taken.isEmpty();
    });
    if (!saved) return;
    // Rows are matched by the hash of the scan, so rows hidden by the filter are marked too.
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
        if (taken.contains(reviews_[rows_[static_cast<std::size_t>(row)]].sha256)) markDecided(row, kDecidedNote);
    // Gives the number really decided, which can differ from the number offered if the decision
    // file changed while the question was open.
    state_.status(QStringLiteral("已按第二种识读裁定%1张选票。").arg(taken.size()) + kApplyDecisionsHint);
}

// Gives the rows a batch button acts on: the selected visible ones, or else the current row if it
// is visible. With rows 3 and 8 selected and 8 hidden by the filter, the result is just 3, so
// nobody decides a page they cannot see.
std::vector<int> ReviewList::chosenRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        if (!table_->isRowHidden(index.row())) rows.push_back(index.row());
    if (rows.empty() && table_->currentRow() >= 0 && !table_->isRowHidden(table_->currentRow()))
        rows.push_back(table_->currentRow());
    return rows;
}

// Shows a failure to the operator itself, so callers simply return on false and leave their rows
// unmarked.
bool ReviewList::updateDecisions(const std::function<bool(DecisionBook&)>& change) {
    const auto saved = DecisionBook::update(QDir(folder_).filePath(decisionFileName(project_.projectName)), change);
    if (!saved)
        state_.platform.messages->show(this, kApplicationTitle, saved.error().messageText(), BoxIcon::Warning,
                                       BoxButtons::Ok);
    return saved.ok();
}

void ReviewList::decideSelectedPages(bool notABallot) {
    const std::vector<int> rows = chosenRows();
    if (rows.empty()) {
        state_.status(QStringLiteral("请先在清单中选中要裁定的页"));
        return;
    }
    // The same words serve as the title, in the question, in the row's note and in the status
    // line, so the operator reads one name for the decision throughout.
    const QString words = notABallot ? kNotABallotWords : kTurnedWords;
    const BoxAnswer answer = state_.platform.messages->show(
        this, words,
        QStringLiteral("将把所选的%1页裁定为“%2”，已有的裁定由此代替。是否继续？").arg(rows.size()).arg(words),
        BoxIcon::Question, BoxButtons::OkCancel);
    if (answer != BoxAnswer::Ok) return;
    const bool saved = updateDecisions([&](DecisionBook& book) {
        for (const int row : rows) {
            const BallotReview& review = reviews_[rows_[static_cast<std::size_t>(row)]];
            // Exactly one of the two page flags is set: true gives (true, false) for no ballot,
            // false gives (false, true) for a turned page.
            book.set({review.sha256, review.fileName, {}, notABallot, !notABallot});
        }
        return true;
    });
    if (!saved) return;
    for (const int row : rows) markDecided(row, kPageDecidedNote.arg(words));
    state_.status(QStringLiteral("已把%1页裁定为“%2”。").arg(rows.size()).arg(words) + kApplyDecisionsHint);
}

void ReviewList::decideSelectedRescans() {
    // Each later scan once, with the scan it repeats: here, or in an earlier box.
    struct FirstScan {
        QString sha256, name;
    };
    // Keyed by the later scan's index in reviews_, so a pair is entered once even if both its rows
    // are selected, and the question lists the scans in count order.
    std::map<std::size_t, FirstScan> pairs;
    QStringList inLaterBoxes;
    for (const int row : chosenRows()) {
        const std::size_t i = rows_[static_cast<std::size_t>(row)];
        for (const BallotReason& reason : reviews_[i].reasons) {
            if (reason.kind != ReasonKind::PossibleRescan) continue;
            const auto other = std::find_if(reviews_.begin(), reviews_.end(),
                                            [&](const BallotReview& r) { return r.fileName == reason.detail; });
            if (other != reviews_.end()) {
                const auto j = static_cast<std::size_t>(other - reviews_.begin());
                // The lower index is the scan that stays counted. For scans 4 and 9, selecting
                // either row gives key 9 with scan 4 as its first; try_emplace keeps the pair
                // found first if 9 comes up again.
                const BallotReview& first = reviews_[std::min(i, j)];
                pairs.try_emplace(std::max(i, j), FirstScan{first.sha256, first.fileName});
            } else if (const auto earlier = earlierBoxes_.constFind(reason.detail); earlier != earlierBoxes_.cend()) {
                pairs.try_emplace(i, FirstScan{*earlier, reason.detail});
            } else {
                inLaterBoxes.append(reason.detail);
            }
        }
    }
    if (pairs.empty()) {
        state_.status(inLaterBoxes.isEmpty()
                          ? QStringLiteral("请先选中原因为“可能是同一张选票的重复扫描”的选票")
                          : QStringLiteral("后扫描的一张在后面的票箱中（%1），请在那个票箱的复核清单中裁定")
                                .arg(inLaterBoxes.join(QStringLiteral("、"))));
        return;
    }
    QStringList named;
    // Both names are filled in by one arg call, so a percent sign followed by a digit in the first
    // file name is not taken for a placeholder.
    for (const auto& [later, first] : pairs)
        named.append(QStringLiteral("%1（与%2）").arg(reviews_[later].fileName, first.name));
    const BoxAnswer answer = state_.platform.messages->show(
        this, kSameSheetWords,
        QStringLiteral("将把下列%1张裁定为重复扫描，重新统计时不计入，只计与它重复的那张：\n%2\n是否继续？")
            .arg(pairs.size())
            .arg(named.join(u'\n')),
        BoxIcon::Question, BoxButtons::OkCancel);
    if (answer != BoxAnswer::Ok) return;
    const bool saved = updateDecisions([&](DecisionBook& book) {
        for (const auto& [later, first] : pairs) {
            BallotDecision decision{reviews_[later].sha256, reviews_[later].fileName, {}};
            decision.sameSheetAs = first.sha256;
            book.set(std::move(decision));
        }
        return true;
    });
    if (!saved) return;
    // Goes through all rows rather than the selected ones, since the later scan of a pair may be a
    // row the operator did not select.
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
        if (pairs.contains(rows_[static_cast<std::size_t>(row)]))
            markDecided(row, kPageDecidedNote.arg(kSameSheetWords));
    state_.status(QStringLiteral("已把%1张裁定为重复扫描。").arg(pairs.size()) + kApplyDecisionsHint);
}

}  // namespace votarel::ui
