// Counts a folder in the project window, as a click on "开始" does, and reports how the
// window kept up: the longest and the 99th-percentile pause of its event loop, how often
// the status line changed and the window repainted, and the peak memory of the process.
//
// With --scan, it scans into FOLDER instead, from SANE's virtual test device (full pages at
// 200 dpi, the feeder refilled for several batches), and reports the same pauses while the
// pages arrive and are written.
//
// Usage: window_bench PROJECT FOLDER          (run with QT_QPA_PLATFORM=offscreen; see
//        window_bench --scan PROJECT FOLDER    bench/window_bench.sh)

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QComboBox>
#include <QLabel>

#include "scanner/sane_scanners.h"
#include "ui/project/project_window.h"
#include "ui/scripted_platform.h"

namespace {

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// SANE's test device set to pages of about A4's area, so that each page costs what a real
// ballot costs to take in and write.
class TestDeviceScanners final : public votarel::Scanners {
public:
    QList<votarel::ScannerInfo> devices() override { return sane_.devices(); }
    Opened open(const votarel::ScanSettings& settings) override {
        votarel::ScanSettings full = settings;
        full.deviceOptions = {{QStringLiteral("test-picture"), QStringLiteral("Grid")},
                              {QStringLiteral("br-x"), QStringLiteral("200")},
                              {QStringLiteral("br-y"), QStringLiteral("200")}};
        return sane_.open(full);
    }

private:
    votarel::SaneScanners sane_;
};

long peakResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool scanning = argc == 4 && QByteArray(argv[1]) == "--scan";
    if (scanning) ++argv, --argc;
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_bench [--scan] PROJECT FOLDER\n");
        return 2;
    }
    using namespace votarel;
    test::ScriptedPlatform platform;
    TestDeviceScanners scanners;
    ui::AppState state;
    state.platform = platform.platform();
    state.platform.scanners = &scanners;
    QLabel statusLine;
    int statusChanges = 0;
    state.setStatus = [&](const QString& text) {
        statusLine.setText(text);
        ++statusChanges;
    };
    // The window deletes itself when it closes, as it does in the program.
    auto* window = new ui::ProjectWindow(state, QStringLiteral("表格 1"));
    window->show();
    statusLine.show();
    window->openProject(QString::fromLocal8Bit(argv[1]));
    if (!platform.messages.shown.empty()) {
        std::fprintf(stderr, "%s\n", qPrintable(platform.messages.shown.front().text));
        return 1;
    }
    window->chooseFolder(QString::fromLocal8Bit(argv[2]));

    PaintCounter painted;
    window->findChild<QProgressBar*>()->installEventFilter(&painted);
    statusLine.installEventFilter(&painted);

    // A 10 ms timer stands for the person at the window: the gaps between its ticks are how
    // long the window would not have reacted.
    QElapsedTimer clock;
    std::vector<qint64> gaps;
    qint64 lastTick = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        gaps.push_back(now - lastTick);
        lastTick = now;
    });
    int ballots = 0;
    int batches = 0;
    constexpr int kBatches = 4;  // the test device's feeder holds ten sheets
    if (scanning) {
        // Clicks 扫描选票, picks the test device and scans until its feeder has been filled and
        // emptied kBatches times.
        QTimer::singleShot(0, [&] {
            clock.start();
            ticker.start();
            test::whenModalShows([&](QWidget* dialog) {
                auto* device = dialog->findChild<QComboBox*>(QStringLiteral("cboScanner"));
                device->setCurrentIndex(device->findData(QStringLiteral("test:0")));
                auto* start = dialog->findChild<QPushButton*>(QStringLiteral("cmdStartScan"));
                auto* poll = new QTimer(dialog);
                QObject::connect(poll, &QTimer::timeout, [&, start, dialog] {
                    if (!start->isEnabled()) return;
                    if (batches++ < kBatches) {
                        start->click();
                    } else {
                        dialog->findChild<QPushButton*>(QStringLiteral("cmdCloseScan"))->click();
                    }
                });
                poll->start(5);
            }, QStringLiteral("ScanDialog"));
            window->scanButton()->click();
        });
        QTimer::singleShot(0, [&] {
            // Quits once the dialog has come and gone.
            auto* watch = new QTimer(&app);
            QObject::connect(watch, &QTimer::timeout, [&] {
                if (batches > kBatches && !QApplication::activeModalWidget()) {
                    gaps.push_back(clock.elapsed() - lastTick);
                    ticker.stop();
                    ballots = static_cast<int>(QDir(QString::fromLocal8Bit(argv[2])).entryList({QStringLiteral("ballot*.jpg")}).size());
                    app.quit();
                }
            });
            watch->start(20);
        });
    }
    // What the window holds before counting: the folder's listing, not the images.
    const double beforeMb = static_cast<double>(peakResidentKilobytes()) / 1024.0;
    if (!scanning) QTimer::singleShot(0, [&] {
        clock.start();
        ticker.start();
        window->countCommand()->click();  // the run goes on apart from the window
        auto* watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, [&] {
            if (window->isCounting()) return;
            gaps.push_back(clock.elapsed() - lastTick);
            ticker.stop();
            ballots = window->results().imageCount;
            app.quit();  // closes the window, which deletes itself
        });
        watch->start(5);
    });
    app.exec();

    if (gaps.empty() || ballots == 0) {
        std::fprintf(stderr, "nothing was counted: %s\n", qPrintable(statusLine.text()));
        return 1;
    }
    std::sort(gaps.begin(), gaps.end());
    const qint64 p99 = gaps[gaps.size() * 99 / 100];
    std::printf("%s %d seconds %.1f status_updates %d repaints %d longest_pause_ms %lld p99_pause_ms %lld "
                "peak_before_run_mb %.1f peak_mb %.1f\n",
                scanning ? "scanned" : "ballots", ballots, static_cast<double>(clock.elapsed()) / 1000.0, statusChanges, painted.paints,
                static_cast<long long>(gaps.back()), static_cast<long long>(p99), beforeMb,
                static_cast<double>(peakResidentKilobytes()) / 1024.0);
    return 0;
}
