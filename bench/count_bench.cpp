// Speed of counting against the floor of the same files, per ballot on one core.
//
// Goal: reading, decoding, shrinking, the ink map, recognition and the second reading of
// the boxes on the full-size scan together cost at most 1.2 times libjpeg-turbo's bare
// decode of a JPEG (any resolution, any quality), and at most 4 times reading the bytes of
// a bitmap; recognition alone at most 5% of the decode. The second reading is also shown
// apart, and so is the SHA-256 of the file that a count records for every scan. Times are
// processor time (see measure()). Ballots are the drawn test form scaled to A4 scan sizes
// with paper noise, as grey and colour JPEGs and 1-, 8- and 24-bit bitmaps. Prints one row
// per kind of scan.
//
// Usage: count_bench [ballots per kind, default 20] [only the kinds whose name holds this]

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <ctime>
#include <cstdio>
#include <functional>
#include <random>
#include <turbojpeg.h>
#include <vector>
#include <algorithm>

#include "core/recognition/ballot_image.h"
#include "core/recognition/ballot_reading.h"
#include "core/recognition/second_reading.h"
#include "support/ballot_drawing.h"

using namespace votarel;

namespace {

// The processor time this thread spends.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The floor and the count, run in turn five times. On a shared machine even processor time
// varies with what others do, so each run of the count is set against the floor run just
// before it and the ratio is the median of the five; the times shown are the best.
struct Measured {
    double floor = 1e300, count = 1e300, ratio = 0;
};
Measured measure(const std::function<void()>& floorWork, const std::function<void()>& countWork) {
    std::vector<double> ratios;
    Measured measured;
    for (int i = 0; i < 5; ++i) {
        double start = cpuSeconds();
        floorWork();
        const double floor = cpuSeconds() - start;
        start = cpuSeconds();
        countWork();
        const double count = cpuSeconds() - start;
        measured.floor = std::min(measured.floor, floor);
        measured.count = std::min(measured.count, count);
        ratios.push_back(count / floor);
    }
    std::sort(ratios.begin(), ratios.end());
    measured.ratio = ratios[ratios.size() / 2];
    return measured;
}

double secondsOf(const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        const double start = cpuSeconds();
        work();
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

QImage scanOf(const QImage& form, int width, int height, bool colour, std::mt19937& random) {
    QImage scan = form.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < scan.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(scan.scanLine(y));
        for (int x = 0; x < scan.width(); ++x) {
            const int n = noise(random);
            const auto shade = [&](int c) { return std::clamp(c + n, 0, 255); };
            line[x] = qRgb(shade(qRed(line[x])), shade(qGreen(line[x])), shade(qBlue(line[x]) - (colour ? 6 : 0)));
        }
    }
    return colour ? scan : scan.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const ProjectRecord project = test::drawnFormProject();
    std::mt19937 random(7);
    QTemporaryDir folder;

    struct Kind {
        const char* name;
        int dpi;
        bool colour;
        int quality;  // 0: a bitmap
        int bits;     // of a bitmap
    };
    const Kind kinds[] = {{"300 dpi grey", 300, false, 85, 0},       {"300 dpi colour", 300, true, 85, 0},
                          {"200 dpi grey", 200, false, 85, 0},       {"200 dpi colour", 200, true, 85, 0},
                          {"150 dpi grey", 150, false, 85, 0},       {"150 dpi colour", 150, true, 85, 0},
                          {"150 dpi grey q50", 150, false, 50, 0},   {"150 dpi colour q50", 150, true, 50, 0},
                          {"300 dpi 1-bit BMP", 300, false, 0, 1},   {"300 dpi 8-bit BMP", 300, false, 0, 8},
                          {"300 dpi 24-bit BMP", 300, true, 0, 24},  {"200 dpi 8-bit BMP", 200, false, 0, 8}};
    std::printf("%-20s %10s %10s %10s %8s %8s %6s %8s %8s %8s\n", "scan", "floor ms", "count ms", "recog ms", "ratio",
                "recog %", "goal", "2nd ms", "2nd/fl", "sha ms");
    for (const Kind& kind : kinds) {
        if (!QString::fromLatin1(kind.name).contains(only)) continue;
        const int width = static_cast<int>(8.27 * kind.dpi), height = width * 700 / 494;
        const bool bitmap = kind.quality == 0;
        std::vector<QByteArray> files;
        std::vector<QString> paths;
        for (int i = 0; i < count; ++i) {
            const test::SlotMarks a{true}, b{false, true};
            const QString path = folder.filePath(QStringLiteral("%1-%2-%3.%4").arg(kind.name).arg(kind.quality).arg(i).arg(bitmap ? "bmp" : "jpg"));
            QImage scan = scanOf(test::drawBallot({a, b, i % 2 ? a : b}), width, height, kind.colour, random);
            if (kind.bits == 1) scan = scan.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
            if (bitmap ? !scan.save(path, "BMP") : !scan.save(path, "JPG", kind.quality)) return 1;
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            files.push_back(file.readAll());
            paths.push_back(path);
        }

        // The floor: libjpeg-turbo's full decode into one reused buffer, nothing kept; for a
        // bitmap, reading its bytes into one reused buffer.
        tjhandle jpeg = tjInitDecompress();
        std::vector<unsigned char> buffer(static_cast<std::size_t>(width) * height * 4);
        std::vector<char> fileBytes;
        const auto floorWork = [&] {
            for (int i = 0; i < count; ++i) {
                if (bitmap) {
                    QFile file(paths[static_cast<std::size_t>(i)]);
                    file.open(QIODevice::ReadOnly);
                    fileBytes.resize(static_cast<std::size_t>(file.size()));
                    if (file.read(fileBytes.data(), file.size()) != file.size()) std::abort();
                    continue;
                }
                const QByteArray& bytes = files[static_cast<std::size_t>(i)];
                const int format = kind.colour ? TJPF_BGRX : TJPF_GRAY;
                tjDecompress2(jpeg, reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<unsigned long>(bytes.size()), buffer.data(), width, 0, height, format, 0);
            }
        };

        BallotDecoder decoder;
        BluePlane plane;
        double second = 1e300, checksum = 1e300;
        // As a count does it: each ballot's ink map lives until its tallies are added.
        const auto countWork = [&] {
            VoteCounts counts(project.candidateCount);
            double secondThisTime = 0, checksumThisTime = 0;
            for (int i = 0; i < count; ++i) {
                const DecodedImage scan = decoder.decode(paths[static_cast<std::size_t>(i)], &plane);
                const double hashing = cpuSeconds();
                (void)decoder.lastFileSha256();  // a count records every scan's checksum
                checksumThisTime += cpuSeconds() - hashing;
                const InkMap map(plane, project.recogParams.inkThreshold);
                BallotMeasurer measurer(map, project);
                const BallotVerdict verdict = decideBallot(measurer, project);
                const double start = cpuSeconds();
                readSecondly(scan, map, &measurer, project, verdict);
                secondThisTime += cpuSeconds() - start;
                tallyBallot(verdict, project.electCount, counts);
            }
            second = std::min(second, secondThisTime);
            checksum = std::min(checksum, checksumThisTime);
        };
        floorWork();  // warm the buffers of both
        countWork();
        const Measured measured = measure(floorWork, countWork);
        tjDestroy(jpeg);
        std::vector<InkMap> maps;  // for timing recognition alone
        for (const QString& path : paths) {
            decoder.decode(path, &plane);
            maps.emplace_back(plane, project.recogParams.inkThreshold);
        }
        const double recognition = secondsOf([&] {
            VoteCounts counts(project.candidateCount);
            for (const InkMap& map : maps) readBallot(map, project, counts);
        });
        std::printf("%-20s %10.2f %10.2f %10.3f %8.2f %7.1f%% %6.1f %8.2f %8.2f %8.2f\n", kind.name,
                    measured.floor * 1000 / count, measured.count * 1000 / count, recognition * 1000 / count, measured.ratio,
                    100 * recognition / measured.floor, bitmap ? 4.0 : 1.2, second * 1000 / count, second / measured.floor,
                    checksum * 1000 / count);
    }
    return 0;
}
