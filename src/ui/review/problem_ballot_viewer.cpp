#include "ui/review/problem_ballot_viewer.h"
#include "ui/platform/twips.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "core/base/checked_int.h"
#include "core/base/number_text.h"
#include "core/recognition/ballot_image.h"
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

Outcome<std::unique_ptr<ProblemBallotViewer>> ProblemBallotViewer::open(AppState& state, QWidget* parent) {
    const auto image = guard([&] {
        QImage picture = loadWorkingImage(state.viewErrFile);
        drawMarks(picture, state.viewErrRecord);
        return picture;
    });
    if (!image) return image.error();
    return std::unique_ptr<ProblemBallotViewer>(new ProblemBallotViewer(state, image.value(), parent));
}

ProblemBallotViewer::ProblemBallotViewer(AppState& state, const QImage& image, QWidget* parent)
    : QDialog(parent), state_(state) {
    setObjectName(QStringLiteral("frmViewErr"));
    setWindowTitle(QStringLiteral("文件-") + state_.viewErrFile);
    picture_ = new QLabel(this);
    picture_->setPixmap(QPixmap::fromImage(image));
    picture_->setGeometry(0, 0, image.width(), image.height());
    picture_->setToolTip(QStringLiteral("双击可以删除此表格文件"));
    picture_->installEventFilter(this);
    edit_ = new QPushButton(QStringLiteral("编辑"), picture_);
    delete_ = new QPushButton(QStringLiteral("删除"), picture_);
    edit_->setGeometry(pixels(5400), pixels(120), pixels(855), pixels(375));
    delete_->setGeometry(pixels(6360), pixels(120), pixels(855), pixels(375));
    setFixedSize(image.width(), image.height());
    connect(edit_, &QPushButton::clicked, this, &ProblemBallotViewer::editImage);
    connect(delete_, &QPushButton::clicked, this, &ProblemBallotViewer::deleteImage);
}

bool ProblemBallotViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::MouseButtonDblClick) deleteImage();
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
