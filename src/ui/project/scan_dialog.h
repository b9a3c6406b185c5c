#pragma once

// 扫描选票: scans ballots into a picture folder. The scanner works on a thread of its own, so
// the window keeps painting and answering while pages arrive; 取消 stops after the page being
// scanned, and every page written stays.

#include <QDialog>
#include <atomic>
#include <memory>

#include "core/scanning/scan_job.h"
#include "ui/app/app_state.h"
#include "ui/app/background_job.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace votarel::ui {

class ScanDialog : public QDialog {
    Q_OBJECT

public:
    ScanDialog(AppState& state, Scanners& scanners, const QList<ScannerInfo>& devices, const QString& folder,
               QWidget* parent = nullptr);
    ~ScanDialog() override;

    QString folder() const;
    bool isScanning() const { return job_.running(); }
    // The user asked for a count when the feeder runs empty, and it did.
    bool countRequested() const { return countRequested_; }
    const ScanResult& lastResult() const { return result_; }

signals:
    // Pages were written into the folder (at the end of each run that wrote any).
    void pagesWritten(const QString& folder);

protected:
    void reject() override;  // closing while scanning cancels first, and waits for the page
    void closeEvent(QCloseEvent* event) override;

private:
    void start();
    void cancel();
    void showProgress(const ScanProgress& progress);
    void finished(const ScanResult& result, const std::optional<RuntimeError>& openFailure);
    void setControlsEnabled(bool enabled);

    AppState& state_;
    Scanners& scanners_;
    QComboBox* device_;
    QComboBox* source_;
    QComboBox* colour_;
    QComboBox* dpi_;
    QComboBox* format_;
    QSpinBox* quality_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QCheckBox* countWhenEmpty_;
    QLabel* progress_;
    QPushButton* start_;
    QPushButton* cancel_;
    QPushButton* close_;

    BackgroundJob job_;
    bool closeWhenDone_ = false;
    bool countRequested_ = false;
    ScanResult result_;
};

}  // namespace votarel::ui
