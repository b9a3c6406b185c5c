/*
 * Shows one table row per box of a combined count and turns clicks and keys on a row into signals
 * carrying its index. The row number is the index into combined.boxes, so the table must stay
 * unsorted and be refilled by showBoxes whenever the boxes change. Both the refill and the user's
 * moves end in updateButtons, which sets what may be done with the current row. The panel changes
 * no count itself; whoever receives the signals acts on them.
 */
#include "ui/project/ballot_boxes_panel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace votarel::ui {

BallotBoxesPanel::BallotBoxesPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BallotBoxesPanel"));
    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setObjectName(QStringLiteral("tblBoxes"));
    table_->setHorizontalHeaderLabels({QStringLiteral("票箱"), QStringLiteral("统计选票"), QStringLiteral("列入复核"),
                                       QStringLiteral("已裁定"), QStringLiteral("待复核"),
                                       QStringLiteral("图片文件夹")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);  // rows by the arrows; Tab goes on to the buttons
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lblBoxesNote"));
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("color: #c0392b;"));
    review_ = new QPushButton(QStringLiteral("复核该票箱(&V)..."), this);
    review_->setObjectName(QStringLiteral("cmdReviewBox"));
    remove_ = new QPushButton(QStringLiteral("不再合并该票箱(&M)"), this);
    remove_->setObjectName(QStringLiteral("cmdRemoveBox"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(note_, 1);
    buttons->addWidget(review_);
    buttons->addWidget(remove_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    layout->addLayout(buttons);

    // Fires for a move between columns too, and when showBoxes moves the current cell, so
    // currentBoxChanged can arrive for the same box or without any user action.
    connect(table_, &QTableWidget::currentCellChanged, this, [this] {
        updateButtons();
        emit currentBoxChanged();
    });
    // Enter or a double click on a box opens its review list.
    connect(table_, &QTableWidget::activated, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit reviewRequested(index.row());
    });
    connect(review_, &QPushButton::clicked, this, [this] {
        if (currentBox() >= 0) emit reviewRequested(currentBox());
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        // Stricter than the review button's test: row 0 can be reviewed but never asked to be
        // removed.
        if (currentBox() > 0) emit removeRequested(currentBox());
    });
}

void BallotBoxesPanel::showBoxes(const CombinedCount& combined) {
    // Read before the row count changes, since dropping rows can move the current cell. With no
    // current row, -1 becomes 0, so a first fill selects the first box.
    const int current = std::max(table_->currentRow(), 0);
    table_->setRowCount(static_cast<int>(combined.boxes.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const BoxCount& box = combined.boxes[static_cast<std::size_t>(row)];
        // A ballot with reasons that has also been decided counts once. Of three reviews, one with
        // reasons, one decided without any and one with neither, two are listed.
        const auto listed = std::count_if(box.results.reviews.begin(), box.results.reviews.end(),
                                          [](const BallotReview& r) { return !r.reasons.empty() || r.decided(); });
        // Must keep the order of the Column enum: the position in this list is used as the column
        // number below.
        const QStringList cells = {box.box.name,
                                   QString::number(box.figures.counted),
                                   QString::number(listed),
                                   QString::number(box.figures.decided),
                                   QString::number(box.figures.flagged),
                                   QDir::toNativeSeparators(box.box.folder)};
        for (int c = 0; c < cells.size(); ++c) {
            // The table owns the item and deletes the one it replaces, so refilling leaks nothing.
            auto* item = new QTableWidgetItem(cells[c]);
            if (c != Name && c != Folder) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(row, c, item);
        }
    }
    // The folder column keeps the rest of the width: sized to its contents, a shown table
    // would leave it narrow beside empty space.
    for (int c = 0; c < Folder; ++c) table_->resizeColumnToContents(c);
    // Six rows at most in view: the candidates' table keeps its room.
    const int rows = std::min(table_->rowCount(), 6);
    // Header, visible rows and the frame's two edges. With a 25 pixel header, 30 pixel rows and a
    // 1 pixel frame, nine boxes give 25 + 6 * 30 + 2 = 207, and the rest scroll.
    table_->setFixedHeight(table_->horizontalHeader()->height() +
                           rows * table_->verticalHeader()->defaultSectionSize() + 2 * table_->frameWidth());
    // Keeps the row if it still exists, else takes the last one: row 3 with two boxes left becomes
    // row 1. With no boxes this is -1, which leaves no current cell.
    table_->setCurrentCell(std::min(current, table_->rowCount() - 1), 0);
    note_->setText(combined.warnings.join(u'\n'));
    // Needed even after setCurrentCell, which sends no signal when the current cell stays the
    // same.
    updateButtons();
}

int BallotBoxesPanel::currentBox() const { return table_->currentRow(); }

void BallotBoxesPanel::updateButtons() {
    review_->setEnabled(currentBox() >= 0);
    // The box the results view was opened for stays: it is the count being looked at.
    remove_->setEnabled(currentBox() > 0);
}

}  // namespace votarel::ui
