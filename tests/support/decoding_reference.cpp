/*
 * Decodes a picture with Qt or TurboJPEG and compares the result with a decoded picture from the
 * program. A reader that fails hands back a null image, which the comparison reports as a
 * difference, so a refused reference cannot pass for a match.
 */
#include "support/decoding_reference.h"

#include <QBuffer>
#include <QImageReader>
#include <turbojpeg.h>

namespace votarel::test {

QImage qtBitmap(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    QImage image;
    if (!reader.read(&image)) return {};
    // Palette and 24-bit bitmaps become 32-bit here. ARGB32 may stay, because the comparison
    // ignores alpha.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_RGB32);
    return image;
}

QImage turboJpeg(const QByteArray& bytes) {
    tjhandle jpeg = tjInitDecompress();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    QImage image;
    // The header is read first because the image must be allocated with its size and channel count
    // before decoding.
    if (tjDecompressHeader3(jpeg, data, size, &width, &height, &subsampling, &colourspace) == 0) {
        const bool grey = colourspace == TJCS_GRAY;
        image = QImage(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        // The row stride comes from QImage, which pads rows to 4 bytes: a grey picture 5 pixels
        // wide has rows of 8. A non-fatal error, such as a warning about damaged data, keeps the
        // picture; only a fatal one discards it.
        if (tjDecompress2(jpeg, data, size, image.bits(), width, static_cast<int>(image.bytesPerLine()), height,
                          grey ? TJPF_GRAY : TJPF_BGRX, 0) != 0 &&
            tjGetErrorCode(jpeg) == TJERR_FATAL)
            image = QImage();
    }
    tjDestroy(jpeg);
    return image;
}

std::string differenceFrom(const DecodedImage& picture, const QImage& reference) {
    if (reference.isNull()) return "the reference refused the picture";
    if (picture.width != reference.width() || picture.height != reference.height())
        return "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + " against " +
               std::to_string(reference.width()) + "x" + std::to_string(reference.height());
    // Green and red follow blue upwards in BGR order and downwards in RGB order: blueOffset 2 puts
    // green at 1 and red at 0.
    const int direction = picture.blueOffset == 0 ? 1 : -1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.stride +
                                    static_cast<std::ptrdiff_t>(x) * picture.bytesPerPixel;
            const QRgb mine = picture.bytesPerPixel == 1 ? qRgb(p[0], p[0], p[0])
                                                         : qRgb(p[picture.blueOffset + 2 * direction],
                                                                p[picture.blueOffset + direction], p[picture.blueOffset]);
            // The mask drops alpha, so only colour counts. The reported position is 0-based, the
            // first in row order.
            if ((mine & 0xFFFFFF) != (reference.pixel(x, y) & 0xFFFFFF))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return {};
}

}  // namespace votarel::test
