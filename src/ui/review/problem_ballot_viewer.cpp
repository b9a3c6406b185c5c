/*
 * Shows one scanned ballot with its recorded marks, either for plain viewing or, given a
 * ReviewContext, for deciding its votes. The open functions load the scan and try out the record
 * before a window exists. In a review, mouse and keyboard input passes through eventFilter to
 * toggleBox, which changes decision_ and calls redraw; the file of decisions is touched only by
 * the save, page and withdraw buttons, through changeDecisions. Marks and boxes are kept in
 * working pixels at each zoom: redraw scales its painter, and workingPoint converts clicks back.
 */
#include "ui/review/problem_ballot_viewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/base/checked_int.h"
#include "core/base/number_text.h"
#include "core/recognition/ballot_image.h"
#include "core/counting/ballot_decisions.h"
#include "core/recognition/ballot_reading.h"
#include "core/recognition/ballot_record.h"
#include "core/storage/project_file.h"

namespace votarel::ui {

namespace {

// One rectangle outline through both corners, inclusive, as a line-drawn box. The pen is
// one working pixel wide, so that it widens with the picture when zoomed.
void box(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& colour) {
    painter.setPen(QPen(colour, 1));
    painter.drawLine(x1, y1, x2, y1);
    painter.drawLine(x2, y1, x2, y2);
    painter.drawLine(x2, y2, x1, y2);
    painter.drawLine(x1, y2, x1, y1);
}

// A marked box's sign sits inside the box; the outline of a slot read as abstaining or
// void runs around both boxes, outside the second reading's and the decision's outlines,
// so that none of them covers the ink a reviewer must see.
constexpr int kMarkHalf = 3;
// The second reading's outline reaches 9 pixels from a box's centre and the decision's 6, so a
// margin of 12 clears both.
constexpr int kSpanMargin = 12;

}  // namespace

// Pads the candidates' names up to maxPersons: three names with maxPersons 5 are followed by two
// entries of 另选他人. A list that is already longer is not cut.
QStringList slotNamesOf(const ProjectRecord& project) {
    QStringList names;
    for (const QString& name : project.candidateNames.tail()) names.append(name);
    while (names.size() < project.maxPersons) names.append(QStringLiteral("另选他人"));
    return names;
}

// The numbers 1 to 4 are picked by drawMarks and follow the legend's order of outcomes; a write-in
// vote shares 1 with a vote for a candidate.
QColor outcomeColour(int code) {
    switch (code) {
        case 1: return {192, 0, 192};
        case 2: return {0, 192, 192};
        case 3: return {0, 255, 0};
        case 4: return {255, 0, 0};
        default: return Qt::black;
    }
}

// Draws in working pixels and leaves any zoom to the painter's transformation.
void drawMarks(QPainter& painter, const QString& record) {
    if (record.isEmpty()) return;
    for (const RecordEntry& entry : parseRecord(record)) {
        if (!entry.used()) break;  // an unused slot ends the marks
        entry.requireFields();
        // The record stores box b before box a: fields 0 and 1 are b's centre, 2 and 3 are a's.
        const int xb = entry.coordinate(0), yb = entry.coordinate(1);
        const int xa = entry.coordinate(2), ya = entry.coordinate(3);
        // min and max let either box be the left or upper one. With centres at (100, 50) and (140,
        // 50) the outline runs from (88, 38) to (152, 62).
        const auto span = [&](const QColor& colour) {
            box(painter, std::min(xa, xb) - kSpanMargin, std::min(ya, yb) - kSpanMargin, std::max(xa, xb) + kSpanMargin,
                std::max(ya, yb) + kSpanMargin, colour);
        };
        switch (entry.code()) {
            case kVoteFor:
            case kVoteWriteIn: box(painter, xa - kMarkHalf, ya - kMarkHalf, xa + kMarkHalf, ya + kMarkHalf, outcomeColour(1)); break;
            case kVoteAgainst: box(painter, xb - kMarkHalf, yb - kMarkHalf, xb + kMarkHalf, yb + kMarkHalf, outcomeColour(2)); break;
            case kVoteAbstain: span(outcomeColour(3)); break;
            case kVoteVoid: span(outcomeColour(4)); break;
            default: break;
        }
    }
}

void drawMarks(QImage& picture, const QString& record) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawMarks(painter, record);
}

namespace {

const QColor kSecondReadingColour(0, 70, 200);
const QColor kDecisionColour(255, 140, 0);

void drawSecondReadingOutline(QPainter& painter, QPoint centre) {
    painter.setPen(QPen(kSecondReadingColour, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // drawRect puts the far edge at the near edge plus the size, so 18 starting 9 before the
    // centre gives an outline from -9 to +9, even on both sides.
    painter.drawRect(QRect(centre - QPoint(9, 9), QSize(18, 18)));
}

void drawDecisionOutline(QPainter& painter, QPoint centre) {
    painter.setPen(QPen(kDecisionColour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(centre - QPoint(6, 6), QSize(12, 12)));
}

}  // namespace

// Builds the entries first, adds up their widths to size the pixmap, and then draws them. Both
// loops must advance by the same sum: a text 30 wide takes 18 + 4 + 30 + 14 = 66.
QPixmap marksLegend(bool review, const QFont& font) {
    const QFontMetrics metrics(font);
    const int height = std::max(metrics.height(), 20) + 4;
    const int sample = 18, gap = 4, spacing = 14;
    struct Entry {
        QString text;
        std::function<void(QPainter&, QPoint)> draw;  // around the sample's centre
    };
    std::vector<Entry> entries;
    // The order is tied to outcomeColour: the text at code - 1 is drawn with the colour of code.
    static const char16_t* const outcomes[] = {u"赞成", u"反对", u"弃权", u"废票"};
    for (int code = 1; code <= 4; ++code)
        entries.push_back({QString::fromUtf16(outcomes[code - 1]), [code](QPainter& painter, QPoint c) {
                               // code is captured by value, since the function is called after
                               // this loop has ended.
                               box(painter, c.x() - 4, c.y() - 8, c.x() + 4, c.y() + 8, outcomeColour(code));
                           }});
    if (review) {
        entries.push_back({QStringLiteral("第二种识读"), drawSecondReadingOutline});
        entries.push_back({QStringLiteral("裁定"), drawDecisionOutline});
    }
    int width = 0;
    for (const Entry& entry : entries) width += sample + gap + metrics.horizontalAdvance(entry.text) + spacing;
    // The pixmap is made in device pixels but drawn in logical ones, which keeps the text sharp on
    // a scaled display.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap legend(QSize(width, height) * ratio);
    legend.setDevicePixelRatio(ratio);
    legend.fill(Qt::transparent);
    QPainter painter(&legend);
    painter.setFont(font);
    int x = 0;
    for (const Entry& entry : entries) {
        entry.draw(painter, QPoint(x + sample / 2, height / 2));
        x += sample + gap;
        // The pen is set again for every entry, because drawing the sample has just changed it.
        painter.setPen(qApp ? qApp->palette().color(QPalette::WindowText) : QColor(Qt::black));
        const int textWidth = metrics.horizontalAdvance(entry.text);
        painter.drawText(QRect(x, 0, textWidth, height), Qt::AlignLeft | Qt::AlignVCenter, entry.text);
        x += textWidth + spacing;
    }
    return legend;
}

namespace {

// Where the boxes of each slot were read, from the first of the ballot's readings that
// voted in the slot.
std::vector<std::optional<SlotBoxes>> slotBoxes(const BallotReview& review, std::size_t slotCount) {
    // A slot in which no reading has a vote stays empty. Such a slot gets no outlines and cannot
    // be toggled, as its place on the page is not known.
    std::vector<std::optional<SlotBoxes>> boxes(slotCount);
    // The order decides which reading gives the place: a slot voted in both readings takes its
    // boxes from the first, and the stored decision is used only where both have none.
    for (const BallotVerdict* verdict : {&review.reading, &review.second, &review.decision}) {
        for (std::size_t i = 0; i < verdict->bySlot.size() && i < slotCount; ++i) {
            const SlotVerdict& slot = verdict->bySlot[i];
            if (!boxes[i] && slot.code != kNoVote) boxes[i] = SlotBoxes{{slot.xa, slot.ya}, {slot.xb, slot.yb}};
        }
    }
    return boxes;
}

bool marksA(int code) { return lookOfCode(code).aMarked; }
bool marksB(int code) { return lookOfCode(code).bMarked; }

// Zoomed in, the scan's own pixels are shown up to the largest zoom.
constexpr int kDetailWidth = kWorkingWidth * ProblemBallotViewer::kZooms[std::size(ProblemBallotViewer::kZooms) - 1] / 100;

}  // namespace

// The record comes from the first reading alone, so the coloured signs show that reading, while
// redraw outlines the second reading and the decision separately.
ViewedBallot ReviewContext::ballot() const {
    return {QDir(folder).filePath(review.fileName), formatRecord(review.reading), review.turned};
}

Outcome<std::unique_ptr<ProblemBallotViewer>> ProblemBallotViewer::open(AppState& state, ViewedBallot ballot, QWidget* parent) {
    return open(state, std::move(ballot), parent, std::nullopt);
}

Outcome<std::unique_ptr<ProblemBallotViewer>> ProblemBallotViewer::openForReview(AppState& state, ReviewContext review,
                                                                                 QWidget* parent) {
    // Must be taken before review is moved from in the next call.
    ViewedBallot ballot = review.ballot();
    return open(state, std::move(ballot), parent, std::move(review));
}

// Both public ways of opening end here; review being empty or not settles the mode for the life of
// the window. When the scan cannot be loaded or its record cannot be drawn, the caller gets the
// error and no window is created.
Outcome<std::unique_ptr<ProblemBallotViewer>> ProblemBallotViewer::open(AppState& state, ViewedBallot ballot, QWidget* parent,
                                                                        std::optional<ReviewContext> review) {
    QImage detail;
    const auto image = guard([&] {
        QImage picture = loadWorkingImage(ballot.file, &detail, kDetailWidth);
        // A page decided to be upside down was read turned: its marks are where the turned
        // page has them.
        if (ballot.turned) {
            // Mirroring both ways is a turn by 180°. The detail image is turned as well, or a
            // zoomed view would show the page the other way up from its marks.
            picture = picture.mirrored(true, true);
            detail = detail.mirrored(true, true);
        }
        // Every record is checked before the window opens, so that drawing never fails.
        QImage check = picture;
        // The trial drawing goes onto a copy: the painter detaches it, so the picture returned has
        // no marks and redraw can start from a plain scan.
        drawMarks(check, ballot.record);
        return picture;
    });
    if (!image) return image.error();
    return std::unique_ptr<ProblemBallotViewer>(
        new ProblemBallotViewer(state, std::move(ballot), image.value(), detail, parent, std::move(review)));
}

// Builds the common controls first and adds the review's below the picture. Whether review_ is set
// decides the legend, the tooltips, the focus and what a click on the picture does.
ProblemBallotViewer::ProblemBallotViewer(AppState& state, ViewedBallot ballot, const QImage& image, const QImage& detail,
                                         QWidget* parent, std::optional<ReviewContext> review)
    : QDialog(parent), state_(state), ballot_(std::move(ballot)), scan_(image), detail_(detail), review_(std::move(review)) {
    setObjectName(QStringLiteral("frmViewErr"));
    setWindowTitle(QStringLiteral("文件-") + ballot_.file);
    setSizeGripEnabled(true);

    legend_ = new QLabel(this);
    legend_->setObjectName(QStringLiteral("lblLegend"));
    legend_->setPixmap(marksLegend(review_.has_value(), font()));
    legend_->setAccessibleName(review_ ? QStringLiteral("图例：赞成、反对、弃权、废票、第二种识读（蓝色虚线框）、裁定（橙色框）")
                                       : QStringLiteral("图例：赞成、反对、弃权、废票"));
    zoom_ = new QComboBox(this);
    zoom_->setObjectName(QStringLiteral("cboZoom"));
    // The percentage is stored as the item's data, so the handler and findData work with the
    // number and not with the text shown.
    for (const int percent : kZooms) zoom_->addItem(QStringLiteral("%1%").arg(percent), percent);
    zoom_->setToolTip(QStringLiteral("放大：Ctrl++，缩小：Ctrl+-，原大：Ctrl+0，也可按住Ctrl滚动鼠标滚轮"));
    auto* zoomLabel = new QLabel(QStringLiteral("显示比例(&Z)："), this);
    zoomLabel->setBuddy(zoom_);
    edit_ = new QPushButton(QStringLiteral("编辑"), this);
    delete_ = new QPushButton(QStringLiteral("删除"), this);
    auto* top = new QHBoxLayout;
    top->addWidget(legend_);
    top->addStretch(1);
    top->addWidget(zoomLabel);
    top->addWidget(zoom_);
    top->addSpacing(12);
    top->addWidget(edit_);
    top->addWidget(delete_);

    picture_ = new QLabel;
    picture_->setObjectName(QStringLiteral("picViewErr"));
    picture_->setToolTip(review_ ? QStringLiteral("单击方框，或用方向键选中方框后按空格键，可以标记或取消标记")
                                 : QStringLiteral("双击可以删除此表格文件"));
    // The label itself has no code for clicks and keys: this filter brings them to the dialog. The
    // one on the viewport below is for zooming with the wheel.
    picture_->installEventFilter(this);
    scroller_ = new QScrollArea(this);
    scroller_->setWidget(picture_);
    scroller_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroller_->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(scroller_, 1);
    if (review_) {
        // boxes_ must be filled before setDecision is called, because that redraws, and redraw
        // uses one index for boxes_ and decision_. Both get maxPersons entries, with a negative
        // count taken as 0.
        const BallotReview& r = review_->review;
        setWindowTitle(QStringLiteral("复核-") + ballot_.file);
        // The records do not change while the window is open: their boxes are found once.
        boxes_ = slotBoxes(r, static_cast<std::size_t>(std::max<int>(review_->project.maxPersons, 0)));
        // A page decided not to be a ballot has no votes decided: its readings are offered.
        setDecision(!recordsNothing(r.decision) ? r.decision : !recordsNothing(r.reading) ? r.reading : r.second);
        reasons_ = new QLabel(this);
        reasons_->setObjectName(QStringLiteral("lblReasons"));
        reasons_->setWordWrap(true);
        reasons_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reasons_->setText(QStringLiteral("原因：") +
                          (r.reasons.empty() ? QStringLiteral("无") : reasonsText(r.reasons, slotNamesOf(review_->project))));
        takeSecond_ = new QPushButton(QStringLiteral("采用第二种识读(&2)"), this);
        takeFirst_ = new QPushButton(QStringLiteral("采用原识读(&1)"), this);
        saveDecision_ = new QPushButton(QStringLiteral("保存裁定(&S)"), this);
        withdraw_ = new QPushButton(QStringLiteral("撤销裁定(&W)"), this);
        withdraw_->setToolTip(QStringLiteral("删除这张选票已记录的裁定，重新统计后按识读结果计票"));
        // A reading that records nothing cannot be taken over, since it would only clear the
        // marks.
        takeSecond_->setEnabled(!recordsNothing(r.second));
        takeFirst_->setEnabled(!recordsNothing(r.reading));
        const auto book = DecisionBook::load(decisionPath());
        // Needs a book that could be read and an entry for this very scan, so a failed load also
        // leaves the button disabled.
        withdraw_->setEnabled(book && book.value().forHash(r.sha256) != nullptr);
        notABallot_ = new QPushButton(QStringLiteral("不是选票(&N)"), this);
        notABallot_->setToolTip(
            QStringLiteral("这一页不是选票（如扫描仪测试页、空白页）：重新统计后不计票，也不计入收回选票数"));
        notABallot_->setEnabled(!r.notABallot);
        turn_ = new QPushButton(QStringLiteral("转180°后识读(&T)"), this);
        turn_->setToolTip(QStringLiteral("这张选票扫描时上下颠倒了：重新统计时转180°后识读"));
        turn_->setEnabled(!r.turned);
        auto* buttons = new QHBoxLayout;
        for (QPushButton* button : {takeSecond_, takeFirst_, saveDecision_, withdraw_}) buttons->addWidget(button);
        auto* pageButtons = new QHBoxLayout;
        auto* pageLabel = new QLabel(r.turned       ? QStringLiteral("这一页已裁定转180°后识读。整页：")
                                     : r.notABallot ? QStringLiteral("这一页已裁定不是选票。整页：")
                                                    : QStringLiteral("整页："),
                                     this);
        pageButtons->addWidget(pageLabel);
        pageButtons->addWidget(notABallot_);
        pageButtons->addWidget(turn_);
        pageButtons->addStretch(1);
        layout->addWidget(reasons_);
        layout->addLayout(buttons);
        layout->addLayout(pageButtons);
        // The argument picks one of two decisions about the page: true means it is not a ballot,
        // false that it is to be read turned.
        connect(notABallot_, &QPushButton::clicked, this, [this] { decidePage(true); });
        connect(turn_, &QPushButton::clicked, this, [this] { decidePage(false); });
        // Taking a reading replaces the marks on screen, including those toggled by hand; nothing
        // is written until saveDecision.
        connect(takeSecond_, &QPushButton::clicked, this, [this] { setDecision(review_->review.second); });
        connect(takeFirst_, &QPushButton::clicked, this, [this] { setDecision(review_->review.reading); });
        connect(saveDecision_, &QPushButton::clicked, this, &ProblemBallotViewer::saveDecision);
        connect(withdraw_, &QPushButton::clicked, this, &ProblemBallotViewer::withdrawDecision);
        // The boxes are marked from the keyboard as well: the picture takes the focus first.
        picture_->setFocusPolicy(Qt::StrongFocus);
        setTabOrder(picture_, takeSecond_);
        setTabOrder(takeSecond_, takeFirst_);
        setTabOrder(takeFirst_, saveDecision_);
        setTabOrder(saveDecision_, withdraw_);
        setTabOrder(withdraw_, notABallot_);
        setTabOrder(notABallot_, turn_);
        setTabOrder(turn_, zoom_);
        setTabOrder(zoom_, edit_);
        setTabOrder(edit_, delete_);
    }
    // Enter never edits, deletes or decides by itself: a button acts when it is pressed.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    connect(edit_, &QPushButton::clicked, this, &ProblemBallotViewer::editImage);
    connect(delete_, &QPushButton::clicked, this, &ProblemBallotViewer::deleteImage);
    // This also fires when setZoomPercent moves the list itself. That second call finds the
    // percentage already set and returns at once.
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] { setZoomPercent(zoom_->currentData().toInt()); });
    // Ctrl+= is added because the plus sign needs Shift on many keyboards.
    for (const QKeySequence& key : {QKeySequence(QKeySequence::ZoomIn), QKeySequence(QStringLiteral("Ctrl+="))})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] { stepZoom(1); });
    connect(new QShortcut(QKeySequence::ZoomOut, this), &QShortcut::activated, this, [this] { stepZoom(-1); });
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+0")), this), &QShortcut::activated, this,
            [this] { setZoomPercent(100); });
    // The picture gets its size here, before fitToScreen measures the layout.
    redraw();
    fitToScreen();
    if (review_) picture_->setFocus();
}

void ProblemBallotViewer::fitToScreen() {
    // Opened at 100%, as large as the picture wants, but never past the screen: the picture
    // scrolls and the buttons stay in view.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int frame = 2 * scroller_->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QMargins margins = layout()->contentsMargins();
    const QSize hint = sizeHint();
    // The layout's hint knows little of the picture's true size, so the scroll area's share is
    // replaced by the scan's: a hint of 400 with 250 for the scroller, a scan 1000 high and a
    // frame of 2 give 1152. The width leaves space for a vertical scroll bar, which appears when
    // the height is cut to the screen.
    const int width = std::max(hint.width(), scan_.width() + frame + scrollBar + margins.left() + margins.right());
    const int height = hint.height() - scroller_->sizeHint().height() + scan_.height() + frame;
    // The window system adds a title bar and a border around the dialog.
    const QSize room = available.size() - QSize(16, 48);
    // The minimum is limited to the room as well, or on a small screen it would force the window
    // past the edge.
    setMinimumSize(std::min(360, room.width()), std::min(300, room.height()));
    resize(QSize(width, height).boundedTo(room));
}

void ProblemBallotViewer::stepZoom(int direction) {
    // The clamp makes a step beyond either end land on the present zoom, which setZoomPercent then
    // ignores.
    const auto at = std::find(std::begin(kZooms), std::end(kZooms), zoomPercent_) - std::begin(kZooms);
    setZoomPercent(kZooms[std::clamp<std::ptrdiff_t>(at + direction, 0, std::size(kZooms) - 1)]);
}

// Accepts only the steps in kZooms, which stepZoom relies on to find its place in the list.
void ProblemBallotViewer::setZoomPercent(int percent) {
    if (percent == zoomPercent_ || std::find(std::begin(kZooms), std::end(kZooms), percent) == std::end(kZooms)) return;
    // The middle of what is in view stays in the middle.
    const auto middle = [](const QScrollBar* bar) {
        // maximum plus pageStep is the length of the whole content. With value 100, page 400 and
        // maximum 600 the middle is at 300 / 1000 = 0.3. At twice the size the length is 2000, and
        // centre sets 0.3 * 2000 - 200 = 400. Content without length counts as 0.5.
        return bar->maximum() + bar->pageStep() > 0 ? (bar->value() + bar->pageStep() / 2.0) / (bar->maximum() + bar->pageStep()) : 0.5;
    };
    const double across = middle(scroller_->horizontalScrollBar()), down = middle(scroller_->verticalScrollBar());
    // Set before the list is moved, so that the signal from setCurrentIndex finds nothing left to
    // do. The cached image belongs to the old zoom and is dropped before redraw would use it.
    zoomPercent_ = percent;
    zoomedScan_ = QImage();
    zoom_->setCurrentIndex(zoom_->findData(percent));
    redraw();
    // Runs after redraw, which resizes the picture and so gives the scroll bars their new range.
    const auto centre = [](QScrollBar* bar, double at) {
        bar->setValue(static_cast<int>(std::lround(at * (bar->maximum() + bar->pageStep()) - bar->pageStep() / 2.0)));
    };
    centre(scroller_->horizontalScrollBar(), across);
    centre(scroller_->verticalScrollBar(), down);
}

// Rounds down, so that every screen pixel of an enlarged working pixel leads back to it: at 200%,
// 250 and 251 both give 125.
QPoint ProblemBallotViewer::workingPoint(QPointF shown) const {
    const double scale = zoomPercent_ / 100.0;
    return {static_cast<int>(std::floor(shown.x() / scale)), static_cast<int>(std::floor(shown.y() / scale))};
}

// Brings the codes to exactly maxPersons entries, filling up with kNoVote or dropping the surplus,
// so that any slot of boxes_ is a valid index into decision_. Without a review the list is empty.
void ProblemBallotViewer::setDecision(const BallotVerdict& verdict) {
    decision_ = voteCodesOf(verdict);
    decision_.resize(review_ ? static_cast<std::size_t>(std::max<int>(review_->project.maxPersons, 0)) : 0, kNoVote);
    redraw();
}

// Draws everything anew from the unmarked scan, since outlines that were painted over the ink
// could not be taken off again. Any change to the decision, the zoom or the keyboard box must be
// followed by a call.
void ProblemBallotViewer::redraw() {
    if (!picture_) return;  // the decision is set while the window is still being built
    const double scale = zoomPercent_ / 100.0;
    QImage picture;
    if (zoomPercent_ == 100) {
        picture = scan_;
    } else {
        // Scaling is done once per zoom and kept, so toggling a box only repeats the drawing of
        // the marks.
        if (zoomedScan_.isNull()) {
            // The detail image supplies the finer pixels, but the target size is reckoned from
            // scan_, because the marks are scaled from its coordinates.
            const QImage& source = detail_.isNull() ? scan_ : detail_;
            zoomedScan_ = source.scaled(static_cast<int>(std::lround(scan_.width() * scale)),
                                        static_cast<int>(std::lround(scan_.height() * scale)), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
        }
        picture = zoomedScan_;
    }
    // RGB32 can hold the coloured marks whatever the scan's format. Painting detaches the image,
    // so scan_ and zoomedScan_ stay unmarked.
    picture = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.scale(scale, scale);
    drawMarks(painter, ballot_.record);
    if (review_) {
        const auto& boxes = boxes_;
        const std::vector<int> second = voteCodesOf(review_->review.second);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (!boxes[i]) continue;
            // The second reading may cover fewer slots than the project has; those beyond its end
            // count as not voted.
            const int secondCode = i < second.size() ? second[i] : kNoVote;
            // The second reading: a dashed blue outline on each box it counts as marked.
            if (marksA(secondCode)) drawSecondReadingOutline(painter, boxes[i]->a);
            if (marksB(secondCode)) drawSecondReadingOutline(painter, boxes[i]->b);
            // The decision: a thick orange outline on each box the voter meant.
            if (marksA(decision_[i])) drawDecisionOutline(painter, boxes[i]->a);
            if (marksB(decision_[i])) drawDecisionOutline(painter, boxes[i]->b);
        }
        // The box the keyboard is at, while the picture has the focus.
        if (cursor_ && picture_->hasFocus() && cursor_->first < boxes.size() && boxes[cursor_->first]) {
            const QPoint centre = cursor_->second ? boxes[cursor_->first]->a : boxes[cursor_->first]->b;
            // A light yellow ground that the ink shows through, set apart from the outlines.
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter.setBrush(QColor(255, 210, 0, 80));
            painter.drawRect(QRect(centre - QPoint(10, 10), QSize(20, 20)));
        }
    }
    painter.end();
    picture_->setPixmap(QPixmap::fromImage(picture));
    // The scroll area is not set to resize its widget, so the label must follow the zoomed picture
    // by hand.
    picture_->resize(picture.size());
}

// Toggles the box nearest to the click and does nothing when none is within reach.
void ProblemBallotViewer::toggleBoxAt(QPoint point) {
    // Records count pixels from 1.
    const QPoint at = point + QPoint(1, 1);
    const auto& boxes = boxes_;
    constexpr int kReach = 10;
    // Starting at 101 limits the reach to a circle of radius 10 inside the square tested below: an
    // offset of (6, 8) gives 100 and counts, (8, 8) gives 128 and does not. On a tie the box
    // examined first wins.
    int best = kReach * kReach + 1;
    std::optional<std::pair<std::size_t, bool>> chosen;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i]) continue;
        for (const bool boxA : {true, false}) {
            const QPoint d = (boxA ? boxes[i]->a : boxes[i]->b) - at;
            const int distance = d.x() * d.x() + d.y() * d.y();
            if (std::abs(d.x()) <= kReach && std::abs(d.y()) <= kReach && distance < best) {
                best = distance;
                chosen = std::pair{i, boxA};
            }
        }
    }
    if (!chosen) return;
    // The keyboard box goes along with the click, so the arrow keys continue from there.
    cursor_ = chosen;
    toggleBox(chosen->first, chosen->second);
}

// Turns the slot's code into its two marks, flips one and turns them back into a code. slot must
// have an entry in boxes_, which both callers make sure of.
void ProblemBallotViewer::toggleBox(std::size_t slot, bool boxA) {
    bool a = marksA(decision_[slot]), b = marksB(decision_[slot]);
    (boxA ? a : b) = !(boxA ? a : b);
    const bool candidate = static_cast<long long>(slot) < review_->project.candidateCount;
    // With a candidateCount of 3, slots 0 to 2 are candidates and the rest are write-ins. A
    // write-in counts only with box a marked and b not; every other combination becomes kNoVote.
    decision_[slot] = candidate ? candidateCode({a, b}) : (a && !b ? kVoteWriteIn : kNoVote);
    redraw();
}

// Moves the keyboard box to a neighbour on the page, by position and not by slot number. Without a
// valid box to start from, it takes the first one and ignores the key, which is why the focus
// handler can pass 0.
void ProblemBallotViewer::moveKeyboardBox(int key) {
    const auto& boxes = boxes_;
    const auto centreOf = [&](std::pair<std::size_t, bool> at) { return at.second ? boxes[at.first]->a : boxes[at.first]->b; };
    std::vector<std::pair<std::size_t, bool>> all;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]) all.insert(all.end(), {{i, true}, {i, false}});
    if (all.empty()) return;
    if (!cursor_ || cursor_->first >= boxes.size() || !boxes[cursor_->first]) {
        cursor_ = all.front();
        redraw();
        return;
    }
    // The nearest box in the arrow's direction, going straight on before going aside.
    const QPoint from = centreOf(*cursor_);
    std::optional<std::pair<std::size_t, bool>> best;
    long long bestCost = 0;
    for (const auto& candidate : all) {
        const QPoint d = centreOf(candidate) - from;
        const int ahead = key == Qt::Key_Right ? d.x() : key == Qt::Key_Left ? -d.x() : key == Qt::Key_Down ? d.y() : -d.y();
        const int aside = key == Qt::Key_Right || key == Qt::Key_Left ? std::abs(d.y()) : std::abs(d.x());
        // Drops what lies behind or too far aside, and with it the present box, whose ahead is 0.
        // Going right from (100, 50), a box at (140, 50) costs 40; one at (120, 80) is allowed, as
        // 30 is not over 44, but costs 20 + 90 = 110 and loses.
        if (ahead <= 0 || aside > 2 * ahead + 4) continue;
        const long long cost = static_cast<long long>(ahead) + 3LL * aside;
        if (!best || cost < bestCost) best = candidate, bestCost = cost;
    }
    // At the edge of the ballot the box stays where it is.
    if (!best) return;
    cursor_ = best;
    redraw();
    // The box stays in view when zoomed in.
    const double scale = zoomPercent_ / 100.0;
    const QPoint centre = centreOf(*cursor_);
    // The scroll area expects coordinates of the zoomed picture, so the centre and the margin of
    // 30 working pixels are both scaled.
    scroller_->ensureVisible(static_cast<int>(centre.x() * scale), static_cast<int>(centre.y() * scale),
                             static_cast<int>(30 * scale), static_cast<int>(30 * scale));
}

// A decision that decisionProblem objects to is explained and not written; the window stays open
// with the marks as they are.
void ProblemBallotViewer::saveDecision() {
    if (const auto problem = decisionProblem(review_->project, decision_)) {
        state_.platform.messages->show(this, kApplicationTitle, QStringLiteral("这样的裁定不能成立：") + *problem, BoxIcon::Warning,
                                       BoxButtons::Ok);
        return;
    }
    // Votes decided on a page read turned keep it turned: the boxes are where the turned
    // page has them.
    const BallotDecision decision{review_->review.sha256, review_->review.fileName, decision_, false,
                                  review_->review.turned};
    saved_ = changeDecisions(
        [&](DecisionBook& book) {
            book.set(decision);
            return true;
        },
        QStringLiteral("裁定已保存。") + kApplyDecisionsHint);
}

// Valid only in a review, as it reads review_. The constructor's check for a stored decision and
// the later updates must use the same path.
QString ProblemBallotViewer::decisionPath() const {
    return QDir(review_->folder).filePath(decisionFileName(review_->project.projectName));
}

// The common end of saving, deciding a page and withdrawing. After success the dialog closes with
// its accepted result; after a failure it stays open, so the reviewer can try again without
// marking the boxes anew.
bool ProblemBallotViewer::changeDecisions(const std::function<bool(DecisionBook&)>& change, const QString& doneText) {
    const auto changed = DecisionBook::update(decisionPath(), change);
    if (!changed) {
        state_.platform.messages->show(this, kApplicationTitle, changed.error().messageText(), BoxIcon::Warning, BoxButtons::Ok);
        return false;
    }
    state_.status(doneText);
    accept();
    return true;
}

void ProblemBallotViewer::decidePage(bool notABallot) {
    // The list of votes is left empty, so marks toggled on screen are not stored with a decision
    // about the page. The two flags are always opposite: not a ballot, or turned.
    const BallotDecision decision{review_->review.sha256, review_->review.fileName, {}, notABallot, !notABallot};
    saved_ = changeDecisions(
        [&](DecisionBook& book) {
            book.set(decision);
            return true;
        },
        (notABallot ? QStringLiteral("已裁定这一页不是选票。") : QStringLiteral("已裁定这张选票转180°后识读。")) +
            kApplyDecisionsHint);
}

void ProblemBallotViewer::withdrawDecision() {
    const BoxAnswer answer = state_.platform.messages->show(
        this, QStringLiteral("撤销裁定"), QStringLiteral("确实要撤销这张选票的裁定吗？重新统计后将按识读结果计票。"),
        BoxIcon::Question, BoxButtons::OkCancel);
    if (answer != BoxAnswer::Ok) return;
    const QString sha256 = review_->review.sha256;
    // The scan's hash is the key, so renaming the file does not matter here. What remove returns
    // is passed on to update as the answer of the change.
    withdrawn_ = changeDecisions([&](DecisionBook& book) { return book.remove(sha256); },
                                 QStringLiteral("裁定已撤销。") + kApplyDecisionsHint);
}

// Returning true ends the event's handling; everything else goes on to the base class, so focus
// changes still reach the label.
bool ProblemBallotViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && review_) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                // The second press of a double click arrives as a different event type, so a quick
                // double click toggles the box once.
                toggleBoxAt(workingPoint(static_cast<QMouseEvent*>(event)->position()));
                return true;
            case QEvent::FocusIn:
                // The first focus places the keyboard box; later ones find it where it was left.
                // The redraw shows it again, and the one at FocusOut hides it.
                if (!cursor_) moveKeyboardBox(0);
                redraw();
                break;
            case QEvent::FocusOut: redraw(); break;
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
                    // The key is consumed even if no box lies that way, or the scroll area would
                    // scroll with it.
                    moveKeyboardBox(key);
                    return true;
                }
                if (key == Qt::Key_Space && cursor_) {
                    toggleBox(cursor_->first, cursor_->second);
                    return true;
                }
                break;
            }
            default: break;
        }
    }
    // Only in plain viewing; in a review, clicks belong to the boxes. deleteImage still asks
    // before it acts.
    if (watched == picture_ && !review_ && event->type() == QEvent::MouseButtonDblClick) deleteImage();
    if (watched == scroller_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Without Ctrl the wheel goes on to the scroll area and scrolls as usual.
        if (wheel->modifiers() & Qt::ControlModifier) {
            stepZoom(wheel->angleDelta().y() > 0 ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ProblemBallotViewer::editImage() {
    // The user's image editor: one named in the settings, or the desktop's default program
    // for the file. Started without a shell, the path one argument.
    const auto editor = state_.platform.settings->value(QStringLiteral("Settings"), QStringLiteral("ImageEditor"));
    // A setting that is missing or blank leads to the desktop's default program.
    const bool started = editor && !editor->trimmed().isEmpty()
                             ? state_.platform.launcher->start(editor->trimmed(), {ballot_.file})
                             : state_.platform.launcher->open(ballot_.file);
    if (!started) state_.status(QStringLiteral("发生错误:无法启动图片编辑程序"));
}

void ProblemBallotViewer::deleteImage() {
    const BoxAnswer answer = state_.platform.messages->show(this, QStringLiteral("删除表格文件"),
                                                            QStringLiteral("你确实要删除此表格文件吗？"),
                                                            BoxIcon::Question, BoxButtons::OkCancel);
    if (answer != BoxAnswer::Ok) return;
    // The trash lets a wrongly deleted scan come back; without one the file is removed.
    if (!state_.platform.launcher->moveToTrash(ballot_.file) && !QFile::remove(ballot_.file)) {
        // Reached when both the trash and the direct removal failed; the window stays open and
        // deleted_ is unchanged.
        state_.status(errorStatusText(RuntimeError::of(ErrorNumber::PermissionDenied).about(ballot_.file)));
        return;
    }
    // Set before accept, so that whatever reacts to the dialog closing already finds the file
    // marked as deleted.
    deleted_ = true;
    accept();
}

}  // namespace votarel::ui
