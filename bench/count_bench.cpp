// Speed of counting against the bare JPEG decode of the same files, per ballot on one core.
//
// Goal: reading, decoding, shrinking, the ink map and recognition together cost at most
// 1.3 times libjpeg-turbo's full decode (1.5 at 150 dpi), and recognition alone at most
// 5% of it. The second reading of the boxes on the full-size scan, which a count does as
// well, is shown apart: its goal is at most 0.3 times the decode. Ballots are the drawn test form scaled to A4 scan sizes with paper noise, as
// greyscale and colour JPEGs. Prints one row per kind of scan.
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
        double goal;
    };
    const Kind kinds[] = {{"300 dpi grey", 300, false, 1.3}, {"300 dpi colour", 300, true, 1.3},
                          {"200 dpi grey", 200, false, 1.3}, {"200 dpi colour", 200, true, 1.3},
                          {"150 dpi grey", 150, false, 1.5}, {"150 dpi colour", 150, true, 1.5}};
    std::printf("%-16s %10s %10s %10s %8s %8s %6s %8s %8s\n", "scan", "decode ms", "count ms", "recog ms", "ratio",
                "recog %", "goal", "2nd ms", "2nd/dec");
    for (const Kind& kind : kinds) {
        const int width = static_cast<int>(8.27 * kind.dpi), height = width * 700 / 494;
        std::vector<QByteArray> files;
        for (int i = 0; i < count; ++i) {
            const test::SlotMarks a{true}, b{false, true};
            const QString path = folder.filePath(QStringLiteral("%1-%2.jpg").arg(kind.dpi).arg(i));
            scanOf(test::drawBallot({a, b, i % 2 ? a : b}), width, height, kind.colour, random).save(path, "JPG", 85);
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            files.push_back(file.readAll());
        }

        // The floor: libjpeg-turbo's full decode into one reused buffer, nothing kept.
        tjhandle jpeg = tjInitDecompress();
        std::vector<unsigned char> buffer(static_cast<std::size_t>(width) * height * 4);
        const double decode = secondsOf([&] {
            for (const QByteArray& bytes : files) {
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
                const DecodedImage scan = decoder.decode(folder.filePath(QStringLiteral("%1-%2.jpg").arg(kind.dpi).arg(i)));
                shrinkToWorkingWidth(scan, plane);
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
        std::printf("%-16s %10.2f %10.2f %10.3f %8.2f %7.1f%% %6.1f %8.2f %8.2f\n", kind.name, decode * 1000 / count,
                    counting * 1000 / count, recognition * 1000 / count, counting / decode, 100 * recognition / decode,
                    kind.goal, second * 1000 / count, second / decode);
    }
    return 0;
}
