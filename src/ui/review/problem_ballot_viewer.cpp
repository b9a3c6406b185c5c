#include "ui/review/problem_ballot_viewer.h"
#include "ui/platform/twips.h"

#include <QDir>
#include <QEvent>
#include <QMouseEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "core/base/checked_int.h"
#include "core/base/number_text.h"
#include "core/recognition/ballot_image.h"
#include "core/counting/ballot_decisions.h"
#include "core/recognition/ballot_reading.h"
#include "core/recognition/ballot_record.h"
#include "core/storage/project_file.h"

namespace votarel::ui {

namespace {


// One rectangle outline through both corners, inclusive, as a line-drawn box.
void box(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& colour) {
    painter.setPen(QPen(colour, 0));
    painter.drawLine(x1, y1, x2, y1);
    painter.drawLine(x2, y1, x2, y2);
    painter.drawLine(x2, y2, x1, y2);
    painter.drawLine(x1, y2, x1, y1);
}

}  // namespace

QColor outcomeColour(int code) {
    switch (code) {
        case 1: return {192, 0, 192};
        case 2: return {0, 192, 192};
        case 3: return {0, 255, 0};
        case 4: return {255, 0, 0};
        default: return Qt::black;
    }
}

void drawMarks(QImage& picture, const QString& record) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    static const char16_t* const legend[] = {u"赞成", u"反对", u"弃权", u"废票"};
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPointSizeF(10.5);
    painter.setFont(font);
    for (int j = 0; j < 4; ++j) {
        box(painter, 1 + 50 * j, 1, 10 + 50 * j, 30, outcomeColour(j + 1));
        painter.setPen(Qt::black);
        painter.drawText(QRect(15 + 50 * j, 5, 40, 24), Qt::AlignLeft | Qt::AlignTop, QString::fromUtf16(legend[j]));
    }
    if (record.isEmpty()) return;
    for (const RecordEntry& entry : parseRecord(record)) {
        if (!entry.used()) break;  // an unused slot ends the marks
        entry.requireFields();
        const int xb = entry.coordinate(0), yb = entry.coordinate(1);
        const int xa = entry.coordinate(2), ya = entry.coordinate(3);
        switch (entry.code()) {
            case kVoteFor:
            case kVoteWriteIn: box(painter, xa - 3, ya - 3, xa + 3, ya + 3, outcomeColour(1)); break;
            case kVoteAgainst: box(painter, xb - 3, yb - 3, xb + 3, yb + 3, outcomeColour(2)); break;
            case kVoteAbstain: box(painter, xa - 3, ya - 3, xb + 3, yb + 3, outcomeColour(3)); break;
            case kVoteVoid: box(painter, xa - 3, ya - 3, xb + 3, yb + 3, outcomeColour(4)); break;
            default: break;
        }
    }
}

namespace {

// Where the boxes of each slot were read, from the first record that has the slot.
struct SlotBoxes {
    QPoint a, b;
};
std::vector<std::optional<SlotBoxes>> slotBoxes(const std::vector<QString>& records, std::size_t slotCount) {
    std::vector<std::optional<SlotBoxes>> boxes(slotCount);
    for (const QString& record : records) {
        const std::vector<RecordEntry> entries = parseRecord(record);
        for (std::size_t i = 0; i < entries.size() && i < slotCount; ++i) {
            if (boxes[i] || !entries[i].used()) continue;
            boxes[i] = SlotBoxes{{entries[i].coordinate(2), entries[i].coordinate(3)}, {entries[i].coordinate(0), entries[i].coordinate(1)}};
        }
    }
    return boxes;
}

bool marksA(int code) { return code == kVoteFor || code == kVoteVoid || code == kVoteWriteIn; }
bool marksB(int code) { return code == kVoteAgainst || code == kVoteVoid; }

}  // namespace

Outcome<std::unique_ptr<ProblemBallotViewer>> ProblemBallotViewer::open(AppState& state, QWidget* parent,
                                                                        std::optional<ReviewContext> review) {
    const auto image = guard([&] {
        QImage picture = loadWorkingImage(state.viewErrFile);
        // Every record is checked before the window opens, so that drawing never fails.
        QImage check = picture;
        drawMarks(check, state.viewErrRecord);
        if (review) {
            const BallotReview& r = review->review;
            slotBoxes({r.record, r.secondRecord, r.decidedRecord}, static_cast<std::size_t>(std::max<int>(review->project.maxPersons, 0)));
        }
        return picture;
    });
    if (!image) return image.error();
    return std::unique_ptr<ProblemBallotViewer>(new ProblemBallotViewer(state, image.value(), parent, std::move(review)));
}

ProblemBallotViewer::ProblemBallotViewer(AppState& state, const QImage& image, QWidget* parent, std::optional<ReviewContext> review)
    : QDialog(parent), state_(state), scan_(image), review_(std::move(review)) {
    setObjectName(QStringLiteral("frmViewErr"));
    setWindowTitle(QStringLiteral("文件-") + state_.viewErrFile);
    picture_ = new QLabel(this);
    picture_->setGeometry(0, 0, image.width(), image.height());
    picture_->setToolTip(review_ ? QStringLiteral("单击方框可以标记或取消标记") : QStringLiteral("双击可以删除此表格文件"));
    picture_->installEventFilter(this);
    edit_ = new QPushButton(QStringLiteral("编辑"), picture_);
    delete_ = new QPushButton(QStringLiteral("删除"), picture_);
    edit_->setGeometry(pixels(5400), pixels(120), pixels(855), pixels(375));
    delete_->setGeometry(pixels(6360), pixels(120), pixels(855), pixels(375));
    int height = image.height();
    if (review_) {
        const BallotReview& r = review_->review;
        setWindowTitle(QStringLiteral("复核-") + state_.viewErrFile);
        setDecision(r.decided() ? r.decidedRecord : !r.record.isEmpty() ? r.record : r.secondRecord);
        reasons_ = new QLabel(this);
        reasons_->setObjectName(QStringLiteral("lblReasons"));
        reasons_->setWordWrap(true);
        reasons_->setText(QStringLiteral("原因：") + (r.reasons.empty() ? QStringLiteral("无") : reasonsText(r.reasons)));
        reasons_->setGeometry(6, height + 4, image.width() - 12, 40);
        takeSecond_ = new QPushButton(QStringLiteral("采用第二种识读"), this);
        takeFirst_ = new QPushButton(QStringLiteral("采用原识读"), this);
        saveDecision_ = new QPushButton(QStringLiteral("保存裁定"), this);
        withdraw_ = new QPushButton(QStringLiteral("撤销裁定"), this);
        withdraw_->setToolTip(QStringLiteral("删除这张选票已记录的裁定，重新统计后按识读结果计票"));
        takeSecond_->setEnabled(!r.secondRecord.isEmpty());
        takeFirst_->setEnabled(!r.record.isEmpty());
        const auto book = DecisionBook::load(decisionPath());
        withdraw_->setEnabled(book && book.value().forHash(r.sha256) != nullptr);
        const int buttonWidth = (image.width() - 30) / 4;
        int x = 6;
        for (QPushButton* button : {takeSecond_, takeFirst_, saveDecision_, withdraw_}) {
            button->setGeometry(x, height + 48, buttonWidth, 28);
            x += buttonWidth + 6;
        }
        height += 82;
        connect(takeSecond_, &QPushButton::clicked, this, [this] { setDecision(review_->review.secondRecord); });
        connect(takeFirst_, &QPushButton::clicked, this, [this] { setDecision(review_->review.record); });
        connect(saveDecision_, &QPushButton::clicked, this, &ProblemBallotViewer::saveDecision);
        connect(withdraw_, &QPushButton::clicked, this, &ProblemBallotViewer::withdrawDecision);
    }
    setFixedSize(image.width(), height);
    connect(edit_, &QPushButton::clicked, this, &ProblemBallotViewer::editImage);
    connect(delete_, &QPushButton::clicked, this, &ProblemBallotViewer::deleteImage);
    redraw();
}

void ProblemBallotViewer::setDecision(const QString& record) {
    decision_ = voteCodesOf(record);
    decision_.resize(review_ ? static_cast<std::size_t>(std::max<int>(review_->project.maxPersons, 0)) : 0, kNoVote);
    redraw();
}

void ProblemBallotViewer::redraw() {
    QImage picture = scan_;
    drawMarks(picture, state_.viewErrRecord);
    if (review_) {
        const BallotReview& r = review_->review;
        const auto boxes = slotBoxes({r.record, r.secondRecord, r.decidedRecord}, decision_.size());
        const std::vector<int> second = voteCodesOf(r.secondRecord);
        QPainter painter(&picture);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (!boxes[i]) continue;
            const int secondCode = i < second.size() ? second[i] : kNoVote;
            // The second reading: a dashed blue outline on each box it counts as marked.
            painter.setPen(QPen(QColor(0, 70, 200), 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            if (marksA(secondCode)) painter.drawRect(QRect(boxes[i]->a - QPoint(9, 9), QSize(18, 18)));
            if (marksB(secondCode)) painter.drawRect(QRect(boxes[i]->b - QPoint(9, 9), QSize(18, 18)));
            // The decision: a thick orange outline on each box the voter meant.
            painter.setPen(QPen(QColor(255, 140, 0), 2));
            if (marksA(decision_[i])) painter.drawRect(QRect(boxes[i]->a - QPoint(6, 6), QSize(12, 12)));
            if (marksB(decision_[i])) painter.drawRect(QRect(boxes[i]->b - QPoint(6, 6), QSize(12, 12)));
        }
    }
    picture_->setPixmap(QPixmap::fromImage(picture));
}

void ProblemBallotViewer::toggleBoxAt(QPoint point) {
    // Records count pixels from 1.
    const QPoint at = point + QPoint(1, 1);
    const BallotReview& r = review_->review;
    const auto boxes = slotBoxes({r.record, r.secondRecord, r.decidedRecord}, decision_.size());
    constexpr int kReach = 10;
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
    const auto [slot, boxA] = *chosen;
    bool a = marksA(decision_[slot]), b = marksB(decision_[slot]);
    (boxA ? a : b) = !(boxA ? a : b);
    const bool candidate = static_cast<long long>(slot) < review_->project.candidateCount;
    decision_[slot] = candidate ? candidateCode({a, b}) : (a && !b ? kVoteWriteIn : kNoVote);
    redraw();
}

void ProblemBallotViewer::saveDecision() {
    if (const auto problem = decisionProblem(review_->project, decision_)) {
        state_.platform.messages->show(this, kApplicationTitle, QStringLiteral("这样的裁定不能成立：") + *problem, BoxIcon::Warning,
                                       BoxButtons::Ok);
        return;
    }
    const BallotDecision decision{review_->review.sha256, review_->review.fileName, decision_};
    saved_ = changeDecisions(
        [&](DecisionBook& book) {
            book.set(decision);
            return true;
        },
        QStringLiteral("裁定已保存。") + kApplyDecisionsHint);
}

QString ProblemBallotViewer::decisionPath() const {
    return QDir(review_->folder).filePath(decisionFileName(review_->project.projectName));
}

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

void ProblemBallotViewer::withdrawDecision() {
    const BoxAnswer answer = state_.platform.messages->show(
        this, QStringLiteral("撤销裁定"), QStringLiteral("确实要撤销这张选票的裁定吗？重新统计后将按识读结果计票。"),
        BoxIcon::Question, BoxButtons::OkCancel);
    if (answer != BoxAnswer::Ok) return;
    const QString sha256 = review_->review.sha256;
    withdrawn_ = changeDecisions([&](DecisionBook& book) { return book.remove(sha256); },
                                 QStringLiteral("裁定已撤销。") + kApplyDecisionsHint);
}

bool ProblemBallotViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && review_ && event->type() == QEvent::MouseButtonPress) {
        toggleBoxAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        return true;
    }
    if (watched == picture_ && !review_ && event->type() == QEvent::MouseButtonDblClick) deleteImage();
    return QDialog::eventFilter(watched, event);
}

void ProblemBallotViewer::editImage() {
    // The user's image editor: one named in the settings, or the desktop's default program
    // for the file. Started without a shell, the path one argument.
    const auto editor = state_.platform.settings->value(QStringLiteral("Settings"), QStringLiteral("ImageEditor"));
    const bool started = editor && !editor->trimmed().isEmpty()
                             ? state_.platform.launcher->start(editor->trimmed(), {state_.viewErrFile})
                             : state_.platform.launcher->open(state_.viewErrFile);
    if (!started) state_.status(QStringLiteral("发生错误:无法启动图片编辑程序"));
}

void ProblemBallotViewer::deleteImage() {
    const BoxAnswer answer = state_.platform.messages->show(this, QStringLiteral("删除表格文件"),
                                                            QStringLiteral("你确实要删除此表格文件吗？"),
                                                            BoxIcon::Question, BoxButtons::OkCancel);
    if (answer != BoxAnswer::Ok) return;
    // The trash lets a wrongly deleted scan come back; without one the file is removed.
    if (!state_.platform.launcher->moveToTrash(state_.viewErrFile) && !QFile::remove(state_.viewErrFile)) {
        state_.status(errorStatusText(RuntimeError::of(ErrorNumber::PermissionDenied).about(state_.viewErrFile)));
        return;
    }
    accept();
}

}  // namespace votarel::ui
