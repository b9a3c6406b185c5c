#include "ui/app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/base/number_text.h"
#include "ui/app/about_box.h"
#include "ui/app/toolbar_button.h"
#include "ui/dialogs/new_project_wizard.h"
#include "ui/dialogs/open_project_dialog.h"
#include "ui/project/project_window.h"
#include "ui/platform/twips.h"

// The icons live in a static library, whose resources must be registered by hand.
static void registerToolbarIcons() { Q_INIT_RESOURCE(toolbar_icons); }

namespace votarel::ui {

namespace {

const QString kSettingsSection = QStringLiteral("Settings");
const QString kNoBrowserForTheGuide = QStringLiteral("无法打开使用说明：本机没有可以显示网页的程序。使用说明文件在 %1");
const QString kSaveFirstQuestion = QStringLiteral("当前项目没有保存，是否要先保存？");


// A green play sign: the theme's own is grey and looks like a disabled button.
QPixmap startIcon() {
    QPixmap icon(32, 32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1e, 0x6b, 0x2e), 1.5));
    painter.setBrush(QColor(0x2e, 0xa0, 0x44));
    painter.drawPolygon(QPolygonF({QPointF(8, 4), QPointF(28, 16), QPointF(8, 28)}));
    return icon;
}

QPixmap toolbarIcon(const QString& name) {
    if (name == u"start") return startIcon();
    const QPixmap icon(QStringLiteral(":/icons/%1.png").arg(name));
    return icon.isNull() ? icon : icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QFont songFont() {
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPointSizeF(10.5);
    return font;
}

QWidget* separator(QWidget* parent) {
    auto* gap = new QWidget(parent);
    gap->setFixedSize(pixels(270), pixels(750));
    return gap;
}

}  // namespace

MainWindow::MainWindow(AppState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
    registerToolbarIcons();
    setWindowTitle(kMainCaption);
    setObjectName(QStringLiteral("frmMain"));

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(central);
    toolbar->setObjectName(QStringLiteral("picToolBar"));
    toolbar->setFixedHeight(pixels(765));
    // The buttons stand at fixed places (a pitch of 1080 twips from 120, separators aside), so
    // a narrow window clips the toolbar instead of growing to fit it.
    double left = 120;
    // Every command has a key too, named in its tooltip, so the keyboard alone runs an
    // election.
    const struct {
        int index;
        const char16_t* caption;
        const char* icon;
        const char* key;
    } entries[] = {{1, u"打开项目", "document-open", "Ctrl+O"},
                   {2, u"开始统计", "start", "F5"},
                   {3, u"统计结果", "format-justify-fill", "Ctrl+R"},
                   {4, u"统计明细", "accessories-text-editor", "Ctrl+L"},
                   {5, u"导出Excel", "x-office-spreadsheet", "Ctrl+E"},
                   {-1, nullptr, nullptr, nullptr},
                   {6, u"新建项目", "document-new", "Ctrl+N"},
                   {7, u"保存项目", "document-save", "Ctrl+S"},
                   {-1, nullptr, nullptr, nullptr},
                   {9, u"关于软件", "help-about", nullptr},
                   {10, u"使用说明", "help-browser", "F1"},
                   {-1, nullptr, nullptr, nullptr},
                   {0, u"退出系统", "application-exit", nullptr}};
    for (const auto& entry : entries) {
        if (entry.index < 0) {
            separator(toolbar)->move(pixels(left), 0);
            left += 270;
            continue;
        }
        const QString caption = QString::fromUtf16(entry.caption);
        auto* button = new ToolbarButton(entry.index, caption, toolbarIcon(QString::fromLatin1(entry.icon)), toolbar);
        button->setFont(songFont());
        button->setGeometry(pixels(left), 0, pixels(entry.index == 5 ? 1095 : 975), pixels(735));
        connect(button, &ToolbarButton::clicked, this, &MainWindow::toolbarClicked);
        if (entry.key) {
            const QKeySequence key(QString::fromLatin1(entry.key));
            auto* shortcut = new QShortcut(key, this);
            const int index = entry.index;
            connect(shortcut, &QShortcut::activated, this, [this, index] { toolbarClicked(index); });
            button->setToolTip(QStringLiteral("%1（%2）").arg(caption, key.toString(QKeySequence::NativeText)));
        } else {
            button->setToolTip(caption);
        }
        buttons_[entry.index] = button;
        left += entry.index == 5 ? 1095 + 105 : 1080;
    }
    toolbarWidth_ = pixels(left);
    // Narrowed, the window would clip the last buttons, 退出系统 among them.
    setMinimumWidth(toolbarWidth_);

    workspace_ = new QMdiArea(central);
    workspace_->setBackground(palette().brush(QPalette::Dark));

    statusStrip_ = new QWidget(central);
    statusStrip_->setObjectName(QStringLiteral("picStatusBar"));
    statusStrip_->setFixedHeight(pixels(315));
    const QString texts[] = {QStringLiteral("提示"), QStringLiteral("操作提示"),
                             QStringLiteral("网站地址: ") + kWebAddress};
    for (int i = 0; i < 3; ++i) {
        status_[i] = new QLabel(texts[i], statusStrip_);
        status_[i]->setObjectName(QStringLiteral("lblStatusBar%1").arg(i));
        status_[i]->setFont(songFont());
        status_[i]->setFixedHeight(pixels(315));
    }
    QFont bold = songFont();
    bold.setBold(true);
    status_[1]->setFont(bold);
    for (int i : {0, 1}) {
        QPalette colours = status_[i]->palette();
        colours.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
        status_[i]->setPalette(colours);
    }
    status_[0]->setGeometry(0, 0, pixels(615), pixels(315));
    status_[1]->move(pixels(600), 0);
    // The address is shown whole, in whatever width its font needs.
    status_[2]->resize(std::max(pixels(3495), status_[2]->sizeHint().width()), pixels(315));
    status_[2]->setCursor(Qt::PointingHandCursor);
    status_[2]->installEventFilter(this);
    statusStrip_->installEventFilter(this);

    column->addWidget(toolbar);
    column->addWidget(workspace_, 1);
    column->addWidget(statusStrip_);
    setCentralWidget(central);

    state_.setStatus = [this](const QString& text) { setStatusText(text); };
    restorePlacement();
    showAvailableCommands();
    setStatusText(kFirstUseHint);
}

ProjectWindow* MainWindow::projectWindow() const { return project_.data(); }

void MainWindow::restorePlacement() {
    const QRect defaults = defaultPlacementTwips();
    const auto read = [this](const QString& key, int fallback) {
        const auto text = state_.platform.settings->value(kSettingsSection, key);
        if (!text) return static_cast<double>(fallback);
        bool ok = false;
        const double value = text->toDouble(&ok);
        return ok && std::isfinite(value) ? value : static_cast<double>(fallback);
    };
    QRect placement(pixels(read(QStringLiteral("MainLeft"), defaults.left())),
                    pixels(read(QStringLiteral("MainTop"), defaults.top())),
                    pixels(read(QStringLiteral("MainWidth"), defaults.width())),
                    pixels(read(QStringLiteral("MainHeight"), defaults.height())));
    // A placement that no screen shows, or a size too small to use, falls back to the default.
    const QScreen* shownOn = nullptr;
    long long shownArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(placement);
        const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
        if (area > shownArea) shownOn = screen, shownArea = area;
    }
    if (!shownOn || placement.width() < 200 || placement.height() < 150) {
        placement = QRect(pixels(defaults.left()), pixels(defaults.top()), pixels(defaults.width()), pixels(defaults.height()));
        shownOn = QGuiApplication::screenAt(placement.center());
    }
    // Placed on a larger screen than this one, the window would reach past its edges, with
    // the status line and the folder panel out of reach: it is brought inside the screen it
    // mostly stands on, the title bar's room left above.
    if (shownOn) placement = insideScreen(placement, *shownOn);
    move(placement.topLeft());
    resize(placement.size());
}

QRect MainWindow::insideScreen(QRect placement, const QScreen& screen) const {
    const QRect room = screen.availableGeometry();
    const QSize frame(16, 40);  // the window system's border and title bar
    placement.setSize(placement.size().boundedTo(room.size() - frame).expandedTo(QSize(toolbarWidth_, 150)));
    placement.moveLeft(std::clamp(placement.left(), room.left(), std::max(room.left(), room.right() + 1 - placement.width() - frame.width())));
    placement.moveTop(std::clamp(placement.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placement.height() - frame.height())));
    return placement;
}

void MainWindow::savePlacement() {
    if (isMinimized()) return;
    const auto write = [this](const QString& key, int value) {
        state_.platform.settings->setValue(kSettingsSection, key,
                                           formatGeneral(static_cast<float>(value * kTwipsPerPixel)));
    };
    write(QStringLiteral("MainLeft"), x());
    write(QStringLiteral("MainTop"), y());
    write(QStringLiteral("MainWidth"), width());
    write(QStringLiteral("MainHeight"), height());
}

void MainWindow::layoutStatusStrip() {
    // A message longer than the room beside the web address takes the address's place for
    // as long as it is shown; one longer than the whole strip is cut with "…" and is whole
    // in its tooltip. Before the strip is shown its width means nothing, and nothing is cut.
    const bool shown = statusStrip_->isVisible();
    const int whole = statusStrip_->width() - status_[0]->width();
    const int needed = status_[1]->fontMetrics().horizontalAdvance(statusText_) + status_[1]->margin() * 2 + 4;
    const bool beside = !shown || needed <= whole - status_[2]->width();
    status_[2]->setVisible(beside);
    const int width1 = beside ? whole - status_[2]->width() : whole;
    if (width1 >= 0) status_[1]->resize(width1, status_[1]->height());
    const bool fits = !shown || needed <= width1;
    status_[1]->setText(fits ? statusText_ : status_[1]->fontMetrics().elidedText(statusText_, Qt::ElideRight, std::max(width1 - 4, 0)));
    status_[1]->setToolTip(fits ? QString() : statusText_);
    status_[2]->move(status_[0]->width() + status_[1]->width() - pixels(40), 0);
}

void MainWindow::setStatusText(const QString& text) {
    statusText_ = text;
    layoutStatusStrip();
}

void MainWindow::showAvailableCommands() {
    // Commands that would do nothing now have their pictures drawn disabled; a click on
    // them still does nothing and says nothing.
    ProjectWindow* project = project_;
    const auto available = [project](QPushButton* (ProjectWindow::*command)() const) {
        return project != nullptr && (project->*command)()->isEnabled();
    };
    buttons_.at(2)->setIconEnabled(available(&ProjectWindow::countCommand));
    buttons_.at(3)->setIconEnabled(available(&ProjectWindow::talliesCommand));
    buttons_.at(4)->setIconEnabled(available(&ProjectWindow::runLogCommand));
    buttons_.at(5)->setIconEnabled(available(&ProjectWindow::exportCommand));
    buttons_.at(7)->setIconEnabled(project != nullptr && state_.newUnsaved);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange && qobject_cast<QPushButton*>(watched)) showAvailableCommands();
    if (watched == statusStrip_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) layoutStatusStrip();
    if (watched == status_[2] && event->type() == QEvent::MouseButtonRelease) {
        if (!state_.platform.launcher->open(kWebAddress))
            state_.status(QStringLiteral("发生错误:") + QStringLiteral("无法打开网址"));
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::toolbarClicked(int index) {
    ProjectWindow* active = project_;
    // Counting, results, run log and export run only while their command is available.
    const auto pressIfEnabled = [active](QPushButton* (ProjectWindow::*command)() const) {
        if (active && (active->*command)()->isEnabled()) (active->*command)()->click();
    };
    switch (index) {
        case 0: close(); break;
        case 1: openProject(); break;
        case 2: pressIfEnabled(&ProjectWindow::countCommand); break;
        case 3: pressIfEnabled(&ProjectWindow::talliesCommand); break;
        case 4: pressIfEnabled(&ProjectWindow::runLogCommand); break;
        case 5: pressIfEnabled(&ProjectWindow::exportCommand); break;
        case 6: newProject(); break;
        case 7:
            if (active) saveProject();
            break;
        case 9: showAbout(); break;
        case 10: showHelp(); break;
        default: break;
    }
    showAvailableCommands();
}

bool MainWindow::askToSaveNewProject() {
    if (!state_.newUnsaved) return true;
    const BoxAnswer answer = state_.platform.messages->show(this, QStringLiteral("新建"), kSaveFirstQuestion,
                                                            BoxIcon::Warning, BoxButtons::YesNo);
    if (answer != BoxAnswer::Yes) {
        state_.newUnsaved = false;
        return true;
    }
    if (project_) project_->saveCommand()->click();
    // A failed save leaves the new project open and unsaved rather than losing it behind
    // another project; the status line says why the save failed.
    return !state_.newUnsaved;
}

void MainWindow::openChosenProject(const QString& path) {
    if (path.isEmpty()) return;
    if (!project_) newProjectWindow();
    project_->openProject(path);
    // The keyboard carries on in the project just opened.
    if (project_) project_->setFocus();
    showAvailableCommands();
}

bool MainWindow::countInProgress() {
    if (!project_ || !project_->isCounting()) return false;
    state_.status(kWaitForTheCountText);
    return true;
}

void MainWindow::openProject() {
    if (countInProgress() || !askToSaveNewProject()) return;
    OpenProjectDialog dialog(state_, this);
    dialog.exec();
    openChosenProject(dialog.chosenProject());
}

void MainWindow::newProject() {
    if (countInProgress() || !askToSaveNewProject()) return;
    NewProjectWizard wizard(state_, this);
    wizard.exec();
    openChosenProject(wizard.createdProject());
}

void MainWindow::saveProject() {
    if (project_) project_->saveCommand()->click();
}

void MainWindow::showAbout() {
    AboutBox about(state_, this);
    about.exec();
}

void MainWindow::showHelp() {
    const QString& guide = state_.guideFile;
    if (guide.isEmpty() || !QFileInfo::exists(guide)) {
        state_.status(QStringLiteral("发生错误:") + RuntimeError::of(ErrorNumber::FileNotFound).description);
        return;
    }
    // The guide is a web page; without a browser the clerk can still read it elsewhere.
    if (!state_.platform.launcher->open(guide))
        state_.status(kNoBrowserForTheGuide.arg(QDir::toNativeSeparators(guide)));
}

void MainWindow::newProjectWindow() {
    ++counter_;
    auto* window = new ProjectWindow(state_, QStringLiteral("表格 %1").arg(counter_));
    QMdiSubWindow* frame = workspace_->addSubWindow(window);
    frame->resize(width() - pixels(1200), height() - pixels(1550));
    // The project window fills the workspace and follows it when the main window is
    // maximised or resized; it can still be restored to a window of its own.
    frame->setWindowState(Qt::WindowMaximized);
    connect(window, &ProjectWindow::closed, this, [this] {
        project_ = nullptr;
        showAvailableCommands();
    });
    for (QPushButton* command : {window->countCommand(), window->talliesCommand(), window->runLogCommand(), window->exportCommand()})
        command->installEventFilter(this);
    connect(window, &QObject::destroyed, frame, &QObject::deleteLater);
    project_ = window;
    showAvailableCommands();
    frame->show();
    workspace_->setActiveSubWindow(frame);
    fitProjectWindow();
}

void MainWindow::fitProjectWindow() {
    // The default window is too small for the project window's controls (the result
    // buttons would be cut off below): it grows to show them all, as far as the screen
    // allows, and is not shrunk below that again.
    QMdiSubWindow* frame = workspace_->subWindowList().value(0);
    if (!frame) return;
    const QSize needed = frame->minimumSizeHint();
    const QSize room = workspace_->viewport()->size();
    const QSize chrome = size() - room;
    const QScreen* shownOn = screen();
    if (!shownOn) return;
    const QRect grown = insideScreen(QRect(geometry().topLeft(), size().expandedTo(chrome + needed)), *shownOn);
    setMinimumSize(minimumSize().expandedTo(grown.size().boundedTo(chrome + needed)));
    if (isMaximized() || isFullScreen()) return;
    move(grown.topLeft());
    resize(grown.size());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (project_ && !project_->close()) {
        event->ignore();
        return;
    }
    savePlacement();
    event->accept();
}

}  // namespace votarel::ui
