// The fast paths of recognition against plain versions of the same rules, byte for byte:
// drawn ballots enlarged to scan sizes, sprinkled with random specks, in grey and in colour.
// The fast shrink must give the plain shrink's bytes and the viewers' colour image the same
// blue; the ink map must be the threshold applied pixel by pixel; and the ballot as the
// count reads it (the scan written to a file, decoded, shrunk and mapped by the prefetcher)
// must give the same record, verdict and tallies as a reading of the plain shrink's map.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <random>

#include "core/base/runtime_error.h"
#include "core/counting/ballot_prefetcher.h"
#include "core/recognition/ballot_image.h"
#include "core/recognition/ballot_reading.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

struct Reading {
    QString recordOrFailure;
    bool tallied = false;
    VoteCounts counts;
    friend bool operator==(const Reading&, const Reading&) = default;
};

Reading readOrFail(const InkMap& map, const ProjectRecord& project) {
    Reading reading{{}, false, VoteCounts(project.candidateCount)};
    const auto result = guard([&] { return readBallot(map, project, reading.counts); });
    if (!result) {
        reading.recordOrFailure = result.error().messageText();
        return reading;
    }
    reading.recordOrFailure = result.value().record;
    reading.tallied = result.value().tallied;
    return reading;
}

TEST(Differential, FastPathsMatchThePlainRulesOnNoisyScans) {
    const ProjectRecord project = test::drawnFormProject();
    const int threshold = project.recogParams.inkThreshold;
    std::mt19937 random(20261213);
    test::TempFolder folder;
    int readBallots = 0;
    for (int trial = 0; trial < 24; ++trial) {
        std::vector<test::SlotMarks> marks(4);
        for (auto& slot : marks) slot = {random() % 2 == 0, random() % 3 == 0, random() % 4 == 0};
        const int width = 300 + static_cast<int>(random() % 2300);
        const int height = width * 700 / 494 + static_cast<int>(random() % 41) - 20;
        QImage scan = test::drawBallot(marks)
                          .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                          .convertToFormat(QImage::Format_RGB32);
        for (int speck = 0; speck < width * height / 400; ++speck)
            scan.setPixel(static_cast<int>(random() % width), static_cast<int>(random() % height),
                          static_cast<QRgb>(random()) | 0xFF000000u);
        const bool grey = trial % 2 == 0;
        if (grey) scan = scan.convertToFormat(QImage::Format_Grayscale8);
        // Format_RGB32 holds 0xAARRGGBB words, so blue is the first byte on little-endian machines.
        const DecodedImage image{
            width,           height, grey ? 1 : 4, grey || Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0 : 3, scan.bytesPerLine(),
            scan.constBits()};
        const std::string where = std::to_string(width) + "x" + std::to_string(height) + (grey ? " grey" : " colour");

        BluePlane fast, plain;
        shrinkToWorkingWidth(image, fast);
        shrinkToWorkingWidthReference(image, plain);
        ASSERT_EQ(fast.pixels, plain.pixels) << where;

        const QImage shown = workingImage(image);
        const InkMap map(fast, threshold);
        InkMap plainMap(kWorkingWidth, plain.height);
        bool sameBlue = true, sameInk = true;
        for (int y = 0; y < plain.height; ++y) {
            for (int x = 0; x < kWorkingWidth; ++x) {
                const std::uint8_t blue = plain.pixels[static_cast<std::size_t>(y) * kWorkingWidth + x];
                sameBlue = sameBlue && qBlue(shown.pixel(x, y)) == blue;
                plainMap.setInk(x + 1, y + 1, blue <= threshold);
                sameInk = sameInk && map.isInk(x + 1, y + 1) == (blue <= threshold);
            }
        }
        EXPECT_TRUE(sameBlue) << where;
        EXPECT_TRUE(sameInk) << where;

        // The count's own path, from the file on.
        const QString path = folder.file(QStringLiteral("scan%1.bmp").arg(trial));
        ASSERT_TRUE(scan.save(path, "BMP")) << where;
        BallotPrefetcher prefetcher({path}, threshold, 1);
        const Outcome<PreparedBallot> counted = prefetcher.take(0);
        ASSERT_TRUE(counted.ok()) << where << ": " << counted.error().messageText().toStdString();
        const Reading fastReading = readOrFail(counted.value().inkMap, project);
        EXPECT_EQ(fastReading, readOrFail(plainMap, project)) << where;
        QFile::remove(path);
        if (fastReading.tallied) ++readBallots;
    }
    EXPECT_GE(readBallots, 12);  // most comparisons reached the tallies, not just failures
}

}  // namespace
}  // namespace votarel
