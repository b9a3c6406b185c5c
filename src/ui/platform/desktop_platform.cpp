// The platform seams on a Linux desktop: Qt message and input boxes, the per-user settings,
// the launcher (the desktop's programs and the browser), printing and SANE scanners.

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QSettings>
#include <QUrl>

#include "ui/platform/platform.h"

#include "scanner/sane_scanners.h"

namespace votarel::ui {

namespace {

// Boxes with the program's own Chinese captions. Each button is added with a role, and the answer
// is worked out from the role of the one clicked.
class DesktopMessageBoxes final : public MessageBoxes {
public:
    BoxAnswer show(QWidget* owner, const QString& title, const QString& text, BoxIcon icon, BoxButtons buttons) override {
        QMessageBox box(owner);
        box.setWindowTitle(title);
        box.setText(text);
        switch (icon) {
            case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
            case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
            case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
            case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
        }
        switch (buttons) {
            case BoxButtons::Ok: box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole); break;
            // The default button answers Enter and the escape button answers Esc or closing the
            // box, so dismissing the question counts as 取消, or as 否 below.
            case BoxButtons::OkCancel:
                box.setDefaultButton(box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole));
                box.setEscapeButton(box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole));
                break;
            case BoxButtons::YesNo:
                box.setDefaultButton(box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole));
                box.setEscapeButton(box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole));
                break;
        }
        // A message box sizes itself to its text only; a long title would be cut.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            // The spacer has no height and spans all columns of an added row, so it changes
            // nothing but the least width: a title 200 pixels wide makes it 360.
            const int titleWidth = box.fontMetrics().horizontalAdvance(title) + 160;  // the frame's buttons
            grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                          grid->columnCount());
        }
        box.exec();
        // With buttons added by hand, the value returned by exec() doesn't name an answer, so the
        // clicked button is looked up instead.
        const auto role = box.buttonRole(box.clickedButton());
        if (buttons == BoxButtons::YesNo) return role == QMessageBox::YesRole ? BoxAnswer::Yes : BoxAnswer::No;
        if (buttons == BoxButtons::OkCancel) return role == QMessageBox::AcceptRole ? BoxAnswer::Ok : BoxAnswer::Cancel;
        return BoxAnswer::Ok;
    }

    // An empty answer confirmed with 确定 comes back as an empty text, which differs from the
    // nullopt of a cancelled box.
    std::optional<QString> ask(QWidget* owner, const QString& title, const QString& prompt,
                               const QString& defaultAnswer) override {
        QInputDialog dialog(owner);
        dialog.setWindowTitle(title);
        dialog.setLabelText(prompt);
        dialog.setTextValue(defaultAnswer);
        dialog.setOkButtonText(QStringLiteral("确定"));
        dialog.setCancelButtonText(QStringLiteral("取消"));
        // The whole offered answer is in view.
        if (auto* box = dialog.findChild<QLineEdit*>())
            box->setMinimumWidth(box->fontMetrics().horizontalAdvance(defaultAnswer) + 24);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.textValue();
    }
    std::optional<QString> chooseFolder(QWidget* owner, const QString& title, const QString& start) override {
        const QString chosen = QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
        // Qt reports a cancelled choice as an empty path.
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    }
};

// The per-user settings of the desktop's conventions, under the application name.
class DesktopSettings final : public SettingsStore {
public:
    // Section and key are joined as "section/key", the form QSettings uses for groups. A key that
    // was never stored gives nullopt, while a stored empty text comes back as such.
    std::optional<QString> value(const QString& section, const QString& key) const override {
        const QVariant stored = settings_.value(section + u'/' + key);
        if (!stored.isValid()) return std::nullopt;
        return stored.toString();
    }
    void setValue(const QString& section, const QString& key, const QString& value) override {
        settings_.setValue(section + u'/' + key, value);
        // Writes the change out at once instead of leaving it to a later moment of Qt's choosing.
        settings_.sync();
    }

private:
    // The two names, organization and application, together choose where the settings are kept;
    // changing either one leaves the stored values behind.
    mutable QSettings settings_{QStringLiteral("Votarel"), QStringLiteral("Votarel")};
};

class DesktopLauncher final : public Launcher {
public:
    bool open(const QString& fileOrAddress) override {
        // Whatever exists on disk is taken as a file, and the rest is parsed as an address. Paths
        // need fromLocalFile(), because plain parsing would take the "#1.txt" in "/tmp/a#1.txt"
        // for a fragment.
        const bool local = QFileInfo::exists(fileOrAddress);
        if (local && !desktopHasApplicationFor(fileOrAddress)) return false;
        const QUrl url = local ? QUrl::fromLocalFile(fileOrAddress) : QUrl(fileOrAddress);
        return QDesktopServices::openUrl(url);
    }
    bool start(const QString& program, const QStringList& arguments) override {
        // The started program runs on its own and outlives this one; true says that it started,
        // not that it succeeded.
        return QProcess::startDetached(program, arguments);
    }
    bool moveToTrash(const QString& file) override {
        // Qt makes the trash in the current folder when the user's data folder does not
        // exist yet (a fresh account), so that folder is made first.
        const QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // mkpath() also succeeds when the folder is already there, so on an account in normal use
        // this changes nothing.
        if (userData.isEmpty() || !QDir().mkpath(userData)) return false;
        QFile trashed(file);
        return trashed.moveToTrash();
    }
};

}  // namespace

// Finds the file's MIME type and asks xdg-mime for the default application of that type. It blocks
// the caller until the answer comes, for up to five seconds.
bool desktopHasApplicationFor(const QString& file) {
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    // A missing xdg-mime, a timeout and an error exit all count as yes, so that a desktop without
    // the tool can still open files.
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return true;  // cannot tell
    // The answer is a name and a line break, such as "viewer.desktop"; nothing left after trimming
    // means that the type has no default.
    if (!query.readAllStandardOutput().trimmed().isEmpty()) return true;
    // With no default application a web page still goes to the browser the system names
    // (the desktop's opener falls back to it).
    if (type == u"text/html" || type == u"application/xhtml+xml")
        return !qEnvironmentVariableIsEmpty("BROWSER") || !QStandardPaths::findExecutable(QStringLiteral("x-www-browser")).isEmpty() ||
               !QStandardPaths::findExecutable(QStringLiteral("www-browser")).isEmpty();
    // Any other type without a default ends here, and the launcher's open() then returns false
    // without starting the opener.
    return false;
}

// Each job gets its own printer object, which lives for one call of print().
class DesktopPrinting final : public Printing {
public:
    bool print(QWidget* owner, const QString& documentName, const QPageLayout& layout,
               const std::function<void(QPagedPaintDevice&)>& paint) override {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(documentName);
        // Set before the dialog is made, so the user starts from this layout and can still change
        // it there.
        printer.setPageLayout(layout);
        QPrintDialog dialog(&printer, owner);
        dialog.setWindowTitle(QStringLiteral("打印"));
        if (dialog.exec() != QDialog::Accepted) return false;
        // Runs after the user has confirmed, with the choices made in the dialog. An exception
        // from paint passes straight through to the caller. The printer is destroyed on return, so
        // paint must not keep a reference to it.
        paint(printer);
        return true;
    }
};

// The objects are made on the first call and last until the program ends, so the pointers stay
// valid and all copies of the result share them. The values follow the order of Platform's
// members; the fourth, the spreadsheet, is left null for the caller to fill in.
Platform desktopPlatform() {
    static DesktopMessageBoxes messages;
    static DesktopSettings settings;
    static DesktopLauncher launcher;
    static DesktopPrinting printing;
    static SaneScanners scanners;
    return {&messages, &settings, &launcher, nullptr, &printing, &scanners};
}

}  // namespace votarel::ui
