// Speed of counting against the floor of the same files, per ballot on one core.
//
// Goal: reading, decoding, shrinking, the ink map, recognition and the second reading of
// the boxes on the full-size scan together cost at most 1.2 times libjpeg-turbo's bare
// decode of a JPEG (any resolution, any quality), and at most 4 times reading the bytes of
// a bitmap; recognition alone at most 5% of the decode. The second reading is also shown
// apart. Ballots are the drawn test form scaled to A4 scan sizes with paper noise, as grey
// and colour JPEGs and 1-, 8- and 24-bit bitmaps. Prints one row per kind of scan.
//
// Usage: count_bench [ballots per kind, default 20]

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <turbojpeg.h>
#include <vector>

#include "core/recognition/ballot_image.h"
#include "core/recognition/ballot_reading.h"
#include "core/recognition/second_reading.h"
#include "support/ballot_drawing.h"

using namespace votarel;

namespace {

double secondsOf(const std::function<void()>& work, int repeats = 3) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
    std::printf("%-20s %10s %10s %10s %8s %8s %6s %8s %8s\n", "scan", "floor ms", "count ms", "recog ms", "ratio",
                "recog %", "goal", "2nd ms", "2nd/fl");
    for (const Kind& kind : kinds) {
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
        // bitmap, reading its bytes.
        tjhandle jpeg = tjInitDecompress();
        std::vector<unsigned char> buffer(static_cast<std::size_t>(width) * height * 4);
        const double floor = secondsOf([&] {
            for (int i = 0; i < count; ++i) {
                if (bitmap) {
                    QFile file(paths[static_cast<std::size_t>(i)]);
                    file.open(QIODevice::ReadOnly);
                    if (file.readAll().isEmpty()) std::abort();
                    continue;
                }
                const QByteArray& bytes = files[static_cast<std::size_t>(i)];
                const int format = kind.colour ? TJPF_BGRX : TJPF_GRAY;
                tjDecompress2(jpeg, reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<unsigned long>(bytes.size()), buffer.data(), width, 0, height, format, 0);
            }
        });
        tjDestroy(jpeg);

        BallotDecoder decoder;
        BluePlane plane;
        std::vector<InkMap> maps;
        double second = 1e300;
        const double counting = secondsOf([&] {
            maps.clear();
            VoteCounts counts(project.candidateCount);
            double secondThisTime = 0;
            for (int i = 0; i < count; ++i) {
                const DecodedImage scan = decoder.decode(paths[static_cast<std::size_t>(i)], &plane);
                (void)decoder.lastFileSha256();  // a count records every scan's checksum
                maps.emplace_back(plane, project.recogParams.inkThreshold);
                BallotMeasurer measurer(maps.back(), project);
                const BallotVerdict verdict = decideBallot(measurer, project);
                const auto start = std::chrono::steady_clock::now();
                readSecondly(scan, maps.back(), &measurer, project, verdict);
                secondThisTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                tallyBallot(verdict, project.electCount, counts);
            }
            second = std::min(second, secondThisTime);
        });
        const double recognition = secondsOf([&] {
            VoteCounts counts(project.candidateCount);
            for (const InkMap& map : maps) readBallot(map, project, counts);
        });
        std::printf("%-20s %10.2f %10.2f %10.3f %8.2f %7.1f%% %6.1f %8.2f %8.2f\n", kind.name, floor * 1000 / count,
                    counting * 1000 / count, recognition * 1000 / count, counting / floor, 100 * recognition / floor,
                    bitmap ? 4.0 : 1.2, second * 1000 / count, second / floor);
    }
    return 0;
}
