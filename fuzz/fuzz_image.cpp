// Arbitrary bytes as a ballot scan named .bmp and .jpg: decoding, the shrink, the ink map,
// recognition and the second reading with a fixed project must end in a record or a
// failure, never a crash; the shrink made while decoding must equal the plain one, the ink
// map the plain threshold, and a picture the decoder takes must have the pixels Qt's
// bitmap reader or TurboJPEG gives it.

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/recognition/ballot_image.h"
#include "core/recognition/ballot_reading.h"
#include "core/recognition/second_reading.h"
#include "support/ballot_drawing.h"
#include "support/decoding_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace votarel;
    static QTemporaryDir folder;
    static const ProjectRecord project = test::drawnFormProject();
    static BallotDecoder decoder;
    for (const char* name : {"ballot.bmp", "ballot.jpg"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return 0;
            file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        }
        (void)guard([&] {
            BluePlane fast, plain;
            const DecodedImage image = decoder.decode(path, &fast);
            const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
            if (bytes.startsWith("BM")) {
                if (!test::differenceFrom(image, test::qtBitmap(bytes)).empty()) std::abort();
            } else if (!bytes.contains("Exif")) {  // an EXIF orientation turns the picture
                const QImage reference = test::turboJpeg(bytes);
                if (!reference.isNull() && !test::differenceFrom(image, reference).empty()) std::abort();
            }
            if (static_cast<long long>(image.width) * image.height < 4'000'000) {
                shrinkToWorkingWidthReference(image, plain);
                if (fast.pixels != plain.pixels) std::abort();
            }
            const InkMap map(fast, project.recogParams.inkThreshold);
            for (int y = 0; y < map.height(); ++y)  // the threshold, pixel by pixel
                for (int x = 0; x < map.width(); ++x)
                    if (map.isInk(x + 1, y + 1) !=
                        (fast.pixels[static_cast<std::size_t>(y) * map.width() + x] <= project.recogParams.inkThreshold))
                        std::abort();
            std::optional<BallotMeasurer> measurer;
            const auto verdict = guard([&] {
                measurer.emplace(map, project);
                return decideBallot(*measurer, project);
            });
            const SecondReading second = readSecondly(image, map, measurer ? &*measurer : nullptr, project, verdict);
            return formatRecord(verdict ? verdict.value() : BallotVerdict{}) + formatRecord(second.verdict);
        });
    }
    return 0;
}
