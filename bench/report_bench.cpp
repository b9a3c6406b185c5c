// report_bench: how long making the result report takes, from the results in memory to the
// PDF's bytes (layout, painting, fonts embedded), for 25 to 4000 candidates. The goal is under
// a second for 300; the ratio is the slower of the first report (which loads the font) and the
// best of three, over that second. It also prints the process's peak memory after each size
// (sizes go upward, so each peak is that size's own) and the memory each candidate added
// since the size before took: the report's memory grows with the candidates, never with
// their square, so "KB/cand" stays level from 1000 candidates on.
//
// Usage: report_bench (QT_QPA_PLATFORM=offscreen when there is no display)

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <cstdio>
#include <sys/resource.h>

#include "report/pdf_output.h"
#include "report/result_report.h"

using namespace votarel;

static double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    const QString given = QStringLiteral("大人月山日页言金木水火土心明华伟芳丽强军");
    std::printf("%-12s %8s %10s %10s %10s %8s %9s %9s\n", "candidates", "pages", "first s", "best s", "KB", "ratio",
                "peak MB", "KB/cand");
    double lastPeak = peakMegabytes();
    int lastCandidates = 0;
    for (const int candidates : {25, 300, 1000, 2000, 4000}) {
        std::vector<CandidateTally> tallies;
        for (int i = 0; i < candidates; ++i)
            tallies.push_back({QString(surnames[i % 20]) + given[(i / 20) % 20] + given[(i / 400) % 20],
                               {(i * 37) % 1200, (i * 13) % 500, i % 70, i % 3}});
        ReportContent content;
        content.projectName = QStringLiteral("基准选举");
        content.formCategory = QStringLiteral("选举票");
        content.countedAt = QDateTime::currentDateTime();
        content.pictureFolder = QStringLiteral("/srv/选票");
        content.candidateCount = candidates;
        content.table = makeResultTable(tallies, 15, BallotFigures{2000, {1900, 20, 30, 40, 10}, 3, 2});
        content.reviewFileName = reviewFileName(content.projectName);
        content.reviewFileSha256 = QString(64, u'0');
        // The first report of a process also loads the font.
        QElapsedTimer first;
        first.start();
        (void)reportPdf(content);
        const double firstSeconds = static_cast<double>(first.nsecsElapsed()) / 1e9;
        double best = 1e300;
        int pages = 0;
        qsizetype bytes = 0;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            const auto pdf = pdfBytes({content.projectName, reportPageLayout(), 600},
                                      [&](QPagedPaintDevice& device) { pages = paintReport(device, content); });
            best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
            if (!pdf) return 1;
            bytes = pdf.value().size();
        }
        const double peak = peakMegabytes();
        std::printf("%-12d %8d %10.3f %10.3f %10.1f %8.2f %9.1f %9.1f\n", candidates, pages, firstSeconds, best,
                    static_cast<double>(bytes) / 1024, std::max(firstSeconds, best) / 1.0, peak,
                    (peak - lastPeak) * 1024 / (candidates - lastCandidates));
        lastPeak = peak;
        lastCandidates = candidates;
    }
    return 0;
}
