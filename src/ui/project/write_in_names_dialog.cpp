/*
 * Shows one row per used write-in slot, with the handwriting cut from its scan and a box for the
 * name, and stores what is typed in the project's WriteInBook file. The constructor reads the book
 * to fill in names entered before, cuts the strips file by file, and builds rows_ in the order of
 * the slots it was given. From then on noteRow keeps the remark beside a box in step with its
 * text. save checks the rows first and then hands the changes to WriteInBook::update, which
 * supplies its own book instead of the one read at opening.
 */
#include "ui/project/write_in_names_dialog.h"

#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStringListModel>
#include <QVBoxLayout>
#include <map>

#include "core/recognition/write_in_strip.h"

namespace votarel::ui {

namespace {

// Tall enough to read two lines of handwriting at a glance.
constexpr int kPictureHeight = 90;

}  // namespace

WriteInNamesDialog::WriteInNamesDialog(AppState& state, ProjectRecord project, QString folder,
                                       std::vector<UsedWriteIn> used, QWidget* parent)
    : QDialog(parent), state_(state), project_(std::move(project)), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("WriteInNamesDialog"));
    setWindowTitle(QStringLiteral("另选他人的姓名"));
    // A failed load does not end the constructor: the rows are still built, without stored names,
    // and the error is shown above them with 确定 disabled.
    const auto book = WriteInBook::load(QDir(folder_).filePath(writeInNameFileName(project_.projectName)));

    auto* hint =
        new QLabel(QStringLiteral("共%1栏另选他人。请照图中所写录入姓名，每栏录入一次；录入后重新统计不必再录。"
                                  "姓名按选票文件的SHA-256记录，选票文件改动后须重新录入。")
                       .arg(used.size()),
                   this);
    hint->setWordWrap(true);
    known_ = new QStringListModel(book ? book.value().knownNames() : QStringList(), this);
    // One completer and one model serve the name boxes of all rows, so a name appended to known_
    // is offered everywhere without touching the boxes.
    auto* completer = new QCompleter(known_, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);

    auto* grid = new QGridLayout;
    auto* list = new QWidget;
    list->setLayout(grid);
    QProgressDialog progress(QStringLiteral("正在裁取另选他人栏的图片……"), QStringLiteral("取消"), 0,
                             static_cast<int>(used.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // Each scan is decoded once for all its strips.
    std::map<QString, std::vector<std::size_t>> byFile;
    // Keeps positions in used, not copies: files a, b, a give a the positions 0 and 2 and b the
    // position 1. The results can then be put back in the order of used, although the map goes
    // through the files by name.
    for (std::size_t i = 0; i < used.size(); ++i) byFile[used[i].fileName].push_back(i);
    // Both lists run parallel to used. A slot empty in both, as after 取消, gets the general text in
    // its row.
    std::vector<QImage> pictures(used.size());
    std::vector<QString> failures(used.size());
    int done = 0;
    for (const auto& [file, indices] : byFile) {
        // 取消 ends the cutting, not the dialog: the rows are still built and names can be typed
        // without the remaining pictures.
        if (progress.wasCanceled()) break;
        std::vector<QPoint> centres;
        for (const std::size_t i : indices) centres.emplace_back(used[i].xa, used[i].ya);
        // The first slot's turned flag is applied to the whole page, so the slots of one file must
        // agree on it. Strip k of the result belongs to centre k, and so to used[indices[k]].
        const auto cut = guard(
            [&] { return cutWriteInStrips(QDir(folder_).filePath(file), used[indices.front()].turned, centres); });
        for (std::size_t k = 0; k < indices.size(); ++k) {
            if (cut)
                pictures[indices[k]] = cut.value()[k];
            else
                failures[indices[k]] = cut.error().messageText();
        }
        done += static_cast<int>(indices.size());
        progress.setValue(done);
    }
    progress.reset();

    for (std::size_t i = 0; i < used.size(); ++i) {
        Row row{used[i]};
        const int line = static_cast<int>(i);
        auto* place = new QLabel(
            QStringLiteral("第%1张 %2\n第%3栏").arg(used[i].ballot).arg(used[i].fileName).arg(used[i].slot), list);
        row.picture = new QLabel(list);
        if (!pictures[i].isNull()) {
            row.picture->setPixmap(
                QPixmap::fromImage(pictures[i].scaledToHeight(kPictureHeight, Qt::SmoothTransformation)));
        } else {
            row.picture->setText(failures[i].isEmpty() ? QStringLiteral("（无法裁取图片）") : failures[i]);
            row.picture->setWordWrap(true);
        }
        row.picture->setAccessibleName(QStringLiteral("第%1张第%2栏手写的姓名").arg(used[i].ballot).arg(used[i].slot));
        row.name = new QLineEdit(list);
        row.name->setObjectName(QStringLiteral("txtWriteIn%1").arg(i + 1));
        row.name->setPlaceholderText(QStringLiteral("未录入"));
        row.name->setMaxLength(30);
        row.name->setCompleter(completer);
        row.name->setAccessibleName(QStringLiteral("第%1张第%2栏的姓名").arg(used[i].ballot).arg(used[i].slot));
        if (book) {
            if (const WriteInName* named = book.value().forSlot(used[i].sha256, used[i].slot))
                row.name->setText(named->name);
        }
        row.note = new QLabel(list);
        row.note->setObjectName(QStringLiteral("lblWriteInNote%1").arg(i + 1));
        row.note->setStyleSheet(QStringLiteral("color: #a04000;"));
        // This remark stays only while the box is left alone: noteRow replaces it at the first
        // change of the text.
        if (book && book.value().staleFor(used[i].fileName, used[i].slot, used[i].sha256))
            row.note->setText(QStringLiteral("选票文件已改动，请重新录入"));
        grid->addWidget(place, line, 0);
        grid->addWidget(row.picture, line, 1);
        grid->addWidget(row.name, line, 2);
        grid->addWidget(row.note, line, 3);
        rows_.push_back(row);
    }
    grid->setColumnStretch(3, 1);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Connected after rows_ is complete, and by index, because push_back may move the rows and
        // leave a reference to one of them dangling.
        connect(rows_[i].name, &QLineEdit::textChanged, this, [this, i] { noteRow(rows_[i]); });
        // A name typed here is offered in the rows after it.
        connect(rows_[i].name, &QLineEdit::editingFinished, this, [this, i] {
            // Names that break the rule, and names already in the model, are not added to the
            // suggestions.
            const QString name = rows_[i].name->text().trimmed();
            QStringList names = known_->stringList();
            if (!name.isEmpty() && !writeInNameProblem(name) && !names.contains(name)) {
                names.append(name);
                known_->setStringList(names);
            }
        });
        // An empty row is skipped, as noteRow would wipe the remark about a changed ballot file
        // set above.
        if (!rows_[i].name->text().isEmpty()) noteRow(rows_[i]);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    if (!book) {
        auto* problem = new QLabel(book.error().messageText(), this);
        problem->setWordWrap(true);
        problem->setStyleSheet(QStringLiteral("color: #c0392b;"));
        layout->addWidget(problem);
        ok_->setEnabled(false);  // saving would drop the names the file holds
    }
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    resize(720, 520);
    connect(buttons, &QDialogButtonBox::accepted, this, &WriteInNamesDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (!rows_.empty()) rows_.front().name->setFocus();
}

// A broken name rule takes precedence over the remark that the name is a candidate's; an empty box
// clears the note.
void WriteInNamesDialog::noteRow(Row& row) {
    const QString name = row.name->text().trimmed();
    QString note;
    if (!name.isEmpty()) {
        note = writeInNameProblem(name).value_or(sameAsCandidateNote(project_, name).value_or(QString()));
    }
    row.note->setText(note);
}

// Works in two passes. The first stops at the first unacceptable name and puts the focus there, so
// one bad row keeps the whole list from being written. Empty boxes pass, which lets a long list be
// filled in over several sittings.
void WriteInNamesDialog::save() {
    for (Row& row : rows_) {
        const QString name = row.name->text().trimmed();
        if (name.isEmpty()) continue;
        if (const auto problem = writeInNameProblem(name)) {
            row.name->setFocus();
            state_.platform.messages->show(this, QStringLiteral("另选他人的姓名"), *problem, BoxIcon::Warning,
                                           BoxButtons::Ok);
            return;
        }
    }
    const auto updated =
        WriteInBook::update(QDir(folder_).filePath(writeInNameFileName(project_.projectName)), [&](WriteInBook& book) {
            bool changed = false;
            for (const Row& row : rows_) {
                const UsedWriteIn& w = row.writeIn;
                const QString name = row.name->text().trimmed();
                const WriteInName* had = book.forSlot(w.sha256, w.slot);
                if (name.isEmpty()) {
                    // remove must stand before changed: the other way round, || would skip the
                    // removal once an earlier row had changed something.
                    changed = book.remove(w.sha256, w.slot) || changed;
                } else if (!had || had->name != name) {
                    book.set({w.sha256, w.fileName, w.slot, name});
                    changed = true;
                }
            }
            return changed;
        });
    if (!updated) {
        state_.platform.messages->show(this, QStringLiteral("另选他人的姓名"), updated.error().messageText(),
                                       BoxIcon::Warning, BoxButtons::Ok);
        return;
    }
    // Reached whenever update succeeds, even if no row differed from the book. After a failure the
    // dialog stays open with the typed names.
    saved_ = true;
    accept();
}

}  // namespace votarel::ui
