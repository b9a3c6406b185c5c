// combine_bench: how long combining the counts of several ballot boxes takes. Each box is a
// folder as a count leaves it (a run log, a review file naming every scan by its SHA-256,
// the scans), made up here: 10 boxes of 3,000 ballots by default. Combining reads the logs
// and review files, not the scans; a scan is read only when its time says it may have
// changed since its count.
//
// Goal: at most 2 seconds for 10 boxes of 3,000 with the scans' times kept (copied with
// cp -p, rsync -t, or an archive). The ratio is the best of three runs over those 2 seconds.
// Also printed: the same boxes after a copy that did not keep the times, when every scan is
// checked by its SHA-256 (its time grows with the bytes of the scans: these are small
// stand-ins, so the line also gives the hashing rate to reckon real scans by).
//
// Usage: combine_bench [boxes, default 10] [ballots per box, default 3000] [KB per scan, default 4]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

#include "core/base/checksum.h"
#include "core/counting/ballot_boxes.h"
#include "core/counting/ballot_review.h"
#include "core/recognition/second_reading.h"
#include "core/storage/project_file.h"
#include "support/ballot_drawing.h"

using namespace votarel;

namespace {

// A box as its count left it; the scans dated an hour before the count.
bool makeBox(const QString& folder, const ProjectRecord& project, int ballots, int scanBytes, int box) {
    QDir().mkpath(folder);
    std::mt19937 random(static_cast<unsigned>(box));
    std::vector<BallotReview> reviews;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < ballots; ++i) {
        QByteArray bytes(scanBytes, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const QString name = QStringLiteral("ballot%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
        file.setFileTime(before, QFileDevice::FileModificationTime);
        BallotVerdict reading;
        for (int s = 0; s < project.maxPersons; ++s) {
            const int code = static_cast<int>(random() % 4);
            reading.bySlot.push_back(
                {code, static_cast<std::int16_t>(174 + 200 * (s % 2)), static_cast<std::int16_t>(230 + 300 * (s / 2)),
                 static_cast<std::int16_t>(174 + 200 * (s % 2)), static_cast<std::int16_t>(270 + 300 * (s / 2))});
        }
        reviews.push_back({name, sha256Hex(bytes), reading, reading, {}, {}, true, false, false});
    }
    const QByteArray log = QByteArray("日期:2026/12/15\r\n").repeated(ballots / 10 + 1);
    QFile logFile(QDir(folder).filePath(project.logFileName));
    if (!logFile.open(QIODevice::WriteOnly) || logFile.write(log) != log.size()) return false;
    logFile.close();
    const CountOrigin origin{project.logFileName,          sha256Hex(log),
                             QDateTime::currentDateTime(), readingBoundsText(project.recogParams),
                             formChecksum(project),        candidatesChecksum(project)};
    return writeReviewFile(QDir(folder).filePath(reviewFileName(project.projectName)), reviews, origin).ok();
}

double bestOfThree(const ProjectRecord& project, const std::vector<BallotBox>& boxes, int& counted) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto combined = combineBallotBoxes(project, boxes);
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!combined) {
            std::fprintf(stderr, "%s\n", combined.error().messageText().toLocal8Bit().constData());
            return -1;
        }
        counted = combined.value().figures.counted;
    }
    return best;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int boxCount = argc > 1 ? std::atoi(argv[1]) : 10;
    const int ballots = argc > 2 ? std::atoi(argv[2]) : 3000;
    const int kilobytes = argc > 3 ? std::atoi(argv[3]) : 4;
    if (boxCount < 1 || ballots < 1 || ballots > 32767 || kilobytes < 1) {
        std::fprintf(stderr, "usage: combine_bench [boxes] [ballots per box] [KB per scan]\n");
        return 2;
    }
    QTemporaryDir root;
    const ProjectRecord project = test::drawnFormProject();
    std::vector<BallotBox> boxes;
    for (int b = 0; b < boxCount; ++b) {
        const QString folder = root.filePath(QStringLiteral("票箱%1").arg(b + 1));
        if (!makeBox(folder, project, ballots, kilobytes * 1024, b)) {
            std::fprintf(stderr, "could not make the boxes in %s\n", root.path().toLocal8Bit().constData());
            return 1;
        }
        boxes.push_back({QString(), folder});
    }
    int counted = 0;
    const double kept = bestOfThree(project, boxes, counted);
    if (kept < 0) return 1;
    std::printf("%-34s %10s %10s %8s\n", "combining", "ballots", "seconds", "ratio");
    std::printf("%-34s %10d %10.3f %8.2f\n", "times kept (goal 2 s)", counted, kept, kept / 2.0);

    // A copy that did not keep the times: every scan is newer than its count.
    for (const BallotBox& box : boxes)
        for (const QString& name : QDir(box.folder).entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
            QFile file(QDir(box.folder).filePath(name));
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
        }
    const double all = bestOfThree(project, boxes, counted);
    if (all < 0) return 1;
    const double megabytes = static_cast<double>(boxCount) * ballots * kilobytes / 1024.0;
    std::printf("%-34s %10d %10.3f %8s  (%.0f MB of scans, %.0f MB/s)\n", "times not kept (every scan read)", counted,
                all, "-", megabytes, megabytes / std::max(all - kept, 1e-9));
    return 0;
}
