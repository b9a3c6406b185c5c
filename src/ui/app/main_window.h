#pragma once

// The main window: a toolbar of flat buttons, the project window in a multiple-document
// area, and the status strip whose middle label is the status line of every window.

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <map>

#include "ui/app/app_state.h"

class QMdiArea;
class QScreen;

namespace votarel::ui {

class ProjectWindow;
class ToolbarButton;

inline const QString kMainCaption = QStringLiteral("Votarel V1.2");
inline const QString kVersionLine = QStringLiteral("版本 1.2.0");
inline const QString kWebAddress = QStringLiteral("https://votarel.example.org");
inline const QString kMailAddress = QStringLiteral("support@votarel.example.org");
inline const QString kFirstUseHint = QStringLiteral("首次使用时，请先查看使用说明");

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppState& state, QWidget* parent = nullptr);

    // The commands of the toolbar and the shortcut keys.
    void openProject();
    void newProject();
    void saveProject();
    void showAbout();
    void showHelp();
    void toolbarClicked(int index);
    // Loads the project a dialog chose into the project window, making one when none is
    // open; does nothing when no project was chosen (an empty path).
    void openChosenProject(const QString& path);

    ProjectWindow* projectWindow() const;
    ToolbarButton* toolbarButton(int index) const { return buttons_.at(index); }
    QLabel* statusLabel(int element) const { return status_[element]; }
    QMdiArea* workspace() const { return workspace_; }
    int projectWindowCounter() const { return counter_; }

    // Placement in twips, as stored: left, top, width, height.
    static QRect defaultPlacementTwips() { return {1000, 1000, 9600, 7200}; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restorePlacement();
    void savePlacement();
    void layoutStatusStrip();
    void setStatusText(const QString& text);
    void newProjectWindow();
    void fitProjectWindow();
    // A placement brought inside the screen, no narrower than the toolbar.
    QRect insideScreen(QRect placement, const QScreen& screen) const;
    bool askToSaveNewProject();
    // While a count runs, another project may not be opened or made: says so and is true.
    bool countInProgress();
    // Draws the pictures of the commands that would do nothing now as disabled.
    void showAvailableCommands();

    AppState& state_;
    QMdiArea* workspace_;
    QWidget* statusStrip_;
    QLabel* status_[3];
    QString statusText_;  // the whole of the status line, which its label may show cut
    std::map<int, ToolbarButton*> buttons_;
    int toolbarWidth_ = 0;  // pixels from the left edge to the end of the last button
    QPointer<ProjectWindow> project_;
    int counter_ = 0;
};

}  // namespace votarel::ui
