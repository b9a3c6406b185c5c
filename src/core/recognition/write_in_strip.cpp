/*
 * Cuts full-resolution pictures of write-in strips out of a scan file. cutWriteInStrips decodes
 * the scan, turns it when asked, and takes each box centre through writeInPictureArea, which
 * answers in working pixels. That area is scaled to scan pixels and clipped to the page before cut
 * copies it. The pictures hold their own pixels, so nothing returned depends on the decoder or the
 * turned buffer.
 */
#include "core/recognition/write_in_strip.h"

#include <algorithm>
#include <cmath>

#include "core/recognition/ballot_image.h"
#include "core/recognition/ballot_reading.h"
#include "core/recognition/working_image.h"

namespace votarel {

namespace {

// Half the width of the picture: the written zone under a box is about 18 mm of a 210 mm
// page, some 42 working pixels; a little more shows a name that strays.
constexpr int kHalfWidth = 34;
// Rows above and below the rows recognition looks at, for strokes that reach past them.
constexpr int kMargin = 8;

// The area must lie wholly inside the image: rows and columns are addressed without a check, and
// the caller clips first.
QImage cut(const DecodedImage& image, const QRect& area) {
    QImage picture(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        const std::uint8_t* row = image.pixels + static_cast<std::ptrdiff_t>(area.top() + y) * image.stride;
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(area.left() + x) * image.bytesPerPixel;
            if (image.bytesPerPixel == 1) {
                out[x] = qRgb(pixel[0], pixel[0], pixel[0]);
            } else {
                const std::uint8_t* bgr = pixel + image.blueOffset;
                out[x] = qRgb(bgr[2], bgr[1], bgr[0]);
            }
        }
    }
    return picture;
}

}  // namespace

// QRect built from two points includes both, so the width is 2 * 34 + 1 = 69; xa = 100 gives
// columns 66 to 134.
QRect writeInPictureArea(std::int16_t xa, std::int16_t ya) {
    const int top = ya + kWriteInStripTop - kMargin, bottom = ya + kWriteInStripBottom + kMargin;
    return QRect(QPoint(xa - kHalfWidth, top), QPoint(xa + kHalfWidth, bottom));
}

std::vector<QImage> cutWriteInStrips(const QString& path, bool turned, const std::vector<QPoint>& boxACentres) {
    BallotDecoder decoder;
    DecodedImage image = decoder.decode(path);
    // Must outlive every cut, because the turned image points into it.
    std::vector<std::uint8_t> turnedPixels;
    if (turned) image = turnedHalfRound(image, turnedPixels);
    const double scaleX = static_cast<double>(image.width) / kWorkingWidth;
    // A very wide, flat scan can round to a working height of 0; the 1 keeps the division valid.
    const double scaleY = static_cast<double>(image.height) / std::max(1, workingHeight(image.width, image.height));
    std::vector<QImage> pictures;
    for (const QPoint& centre : boxACentres) {
        const QRect working =
            writeInPictureArea(static_cast<std::int16_t>(centre.x()), static_cast<std::int16_t>(centre.y()));
        // Rounds outwards so that partly covered scan pixels are kept: at a scale of 2.5, working
        // columns 10 to 12 become 25 to 32.
        const QRect full = QRect(QPoint(static_cast<int>(std::floor(working.left() * scaleX)),
                                        static_cast<int>(std::floor(working.top() * scaleY))),
                                 QPoint(static_cast<int>(std::ceil((working.right() + 1) * scaleX)) - 1,
                                        static_cast<int>(std::ceil((working.bottom() + 1) * scaleY)) - 1))
                               .intersected(QRect(0, 0, image.width, image.height));
        // A null picture holds the place, so that pictures and centres keep the same indexes.
        pictures.push_back(full.isEmpty() ? QImage() : cut(image, full));
    }
    return pictures;
}

}  // namespace votarel
