#include "core/recognition/ballot_image.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSysInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include "core/base/rounding.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

// Ballot files are a few megabytes; a far larger file is not a scan of a form.
constexpr qint64 kMaxFileBytes = 1LL << 30;

[[noreturn]] void invalidPicture(const QString& why) {
    raise(ErrorNumber::InvalidPicture, QStringLiteral("无效图片（%1）").arg(why));
}

void refuseSize(long long width, long long height) {
    if (width <= 0 || height <= 0) invalidPicture(QStringLiteral("图像尺寸无效"));
    if (width * height > kMaxImagePixels)
        invalidPicture(QStringLiteral("图像尺寸%1 x %2过大").arg(width).arg(height));
    // The working image is height x 494 / width rows: a sliver of a few hundred bytes would
    // otherwise ask for gigabytes. No ballot is that narrow.
    if (height > width * kMaxAspectRatio)
        invalidPicture(QStringLiteral("图像尺寸%1 x %2的高度超过宽度的%3倍，不是选票").arg(width).arg(height).arg(kMaxAspectRatio));
}

// The orientation a camera or scanner recorded in the file's EXIF data: 1 is upright, 2 to
// 8 the mirrorings and quarter turns that bring the stored pixels upright.
int exifOrientation(const QByteArray& file) {
    ExifData* exif = exif_data_new();
    if (exif == nullptr) return 1;
    // Read what is there; do not let the library add the tags it thinks are missing.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, reinterpret_cast<const unsigned char*>(file.constData()),
                        static_cast<unsigned int>(std::min<qsizetype>(file.size(), 1 << 20)));
    int orientation = 1;
    const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
        orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    exif_data_unref(exif);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// The decoder's reason for a JPEG it cannot decode, in words a user can act on.
QString jpegRefusal(const char* reason) {
    const QString why = QString::fromLatin1(reason);
    if (why.contains(QStringLiteral("precision")))
        return QStringLiteral("不支持这种JPEG图像（%1位精度），请用8位灰度或彩色重新扫描").arg(why.section(u' ', -1));
    if (why.startsWith(QStringLiteral("Unsupported")))
        return QStringLiteral("不支持这种JPEG图像（%1），请用普通的灰度或彩色JPEG重新扫描").arg(why);
    return QStringLiteral("JPEG文件头已损坏");
}

}  // namespace

int workingHeight(int width, int height) {
    return static_cast<int>(roundHalfEven(static_cast<double>(height) * kWorkingWidth / width));
}

struct BallotDecoder::Impl {
    tjhandle jpeg = nullptr;
    QByteArray file;
    std::unique_ptr<std::uint8_t[]> pixels;  // uninitialised on purpose: decode overwrites it
    std::size_t capacity = 0;
    std::unique_ptr<std::uint8_t[]> turned;  // an EXIF-rotated copy, for the scans that need one
    std::size_t turnedCapacity = 0;
    QImage bitmap;

    std::uint8_t* pixelBuffer(std::size_t bytes) {
        if (bytes > capacity) {
            pixels.reset();  // free first: two huge buffers at once are not needed
            pixels.reset(new std::uint8_t[bytes]);
            capacity = bytes;
        }
        return pixels.get();
    }

    void readFile(const QString& path) {
        QFile source(path);
        if (!QFileInfo(path).isFile() || !source.open(QIODevice::ReadOnly)) raise(describeOpenFailure(path, false));
        const qint64 size = source.size();
        if (size > kMaxFileBytes) invalidPicture(QStringLiteral("文件过大"));
        file.resize(size);
        if (source.read(file.data(), size) != size) raise(ErrorNumber::DeviceIo);
    }

    DecodedImage decodeJpeg() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
        const auto size = static_cast<unsigned long>(file.size());
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(jpeg, bytes, size, &width, &height, &subsampling, &colourspace) != 0)
            invalidPicture(jpegRefusal(tjGetErrorStr2(jpeg)));
        // The size that counts is the upright one: a quarter turn swaps width and height.
        const int orientation = exifOrientation(file);
        if (orientation >= 5) {
            refuseSize(height, width);
        } else {
            refuseSize(width, height);
        }
        if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK)
            invalidPicture(QStringLiteral("不支持CMYK颜色的JPEG图像，请用灰度或RGB彩色重新扫描"));
        const bool grey = colourspace == TJCS_GRAY;
        const int format = grey ? TJPF_GRAY : TJPF_BGRX;
        const int bytesPerPixel = grey ? 1 : 4;
        const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
        std::uint8_t* target = pixelBuffer(stride * static_cast<std::size_t>(height));
        if (tjDecompress2(jpeg, bytes, size, target, width, static_cast<int>(stride), height, format, 0) != 0) {
            // Where the data is cut off or damaged the decoder invents pixels (grey, or
            // smeared blocks) and says so with a warning: such a scan must never be counted.
            // Only stray bytes in front of the end marker come after the last pixel; the
            // reported warning is the first one, so nothing came before them.
            const char* reason = tjGetErrorStr2(jpeg);
            const bool fatal = tjGetErrorCode(jpeg) == TJERR_FATAL;
            if (fatal && std::strstr(reason, "Unsupported") != nullptr) invalidPicture(jpegRefusal(reason));
            if (fatal || std::strstr(reason, "before marker 0xd9") == nullptr)
                invalidPicture(QStringLiteral("JPEG文件已损坏或不完整"));
        }
        DecodedImage image{width, height, bytesPerPixel, 0, static_cast<std::ptrdiff_t>(stride), target};
        return orientation == 1 ? image : upright(image, orientation);
    }

    // The pixels turned as the orientation says, into the second buffer.
    DecodedImage upright(const DecodedImage& image, int orientation) {
        const bool quarterTurn = orientation >= 5;
        const int width = quarterTurn ? image.height : image.width;
        const int height = quarterTurn ? image.width : image.height;
        const int bpp = image.bytesPerPixel;
        const std::size_t stride = static_cast<std::size_t>(width) * bpp;
        const std::size_t bytes = stride * static_cast<std::size_t>(height);
        if (bytes > turnedCapacity) {
            turned.reset();
            turned.reset(new std::uint8_t[bytes]);
            turnedCapacity = bytes;
        }
        const int lastX = image.width - 1, lastY = image.height - 1;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = turned.get() + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                int sx = x, sy = y;  // the stored pixel shown at (x, y)
                switch (orientation) {
                    case 2: sx = lastX - x; break;
                    case 3: sx = lastX - x, sy = lastY - y; break;
                    case 4: sy = lastY - y; break;
                    case 5: sx = y, sy = x; break;
                    case 6: sx = y, sy = lastY - x; break;
                    case 7: sx = lastX - y, sy = lastY - x; break;
                    case 8: sx = lastX - y, sy = x; break;
                    default: break;
                }
                std::memcpy(row + static_cast<std::size_t>(x) * bpp, image.pixels + sy * image.stride + sx * bpp,
                            static_cast<std::size_t>(bpp));
            }
        }
        return {width, height, bpp, image.blueOffset, static_cast<std::ptrdiff_t>(stride), turned.get()};
    }

    // Qt's reader fills the rows a cut-off bitmap lacks instead of failing, which would
    // count a damaged scan as blank paper. Uncompressed bitmaps must hold every row.
    void refuseTruncatedBitmap() const {
        if (file.size() < 34) invalidPicture(QStringLiteral("BMP文件头已损坏"));
        const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
        const qint64 dataOffset = qFromLittleEndian<quint32>(bytes + 10);
        const qint64 width = qFromLittleEndian<qint32>(bytes + 18);
        const qint64 height = std::llabs(qFromLittleEndian<qint32>(bytes + 22));
        const qint64 bitsPerPixel = qFromLittleEndian<quint16>(bytes + 28);
        const quint32 compression = qFromLittleEndian<quint32>(bytes + 30);
        constexpr quint32 kUncompressed = 0, kBitFields = 3;
        if (compression != kUncompressed && compression != kBitFields) return;
        const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        if (file.size() < dataOffset + rowBytes * height) invalidPicture(QStringLiteral("BMP文件不完整"));
    }

    DecodedImage decodeBitmap() {
        QBuffer buffer(&file);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "bmp");
        // Qt reports a top-down bitmap's height as negative.
        const QSize size = reader.size();
        const long long width = size.width(), height = std::llabs(size.height());
        if (width <= 0 || height <= 0) invalidPicture(QStringLiteral("BMP文件头已损坏"));
        refuseSize(width, height);
        refuseTruncatedBitmap();
        if (!reader.read(&bitmap)) invalidPicture(QStringLiteral("BMP文件已损坏或不完整"));
        if (bitmap.format() != QImage::Format_RGB32 && bitmap.format() != QImage::Format_ARGB32)
            bitmap.convertTo(QImage::Format_RGB32);
        if (bitmap.isNull()) raise(ErrorNumber::OutOfMemory);
        // QRgb is 0xAARRGGBB in a 32-bit word: blue is its lowest byte.
        const int blueOffset = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 0 : 3;
        return {bitmap.width(), bitmap.height(), 4, blueOffset, bitmap.bytesPerLine(), bitmap.constBits()};
    }
};

BallotDecoder::BallotDecoder() : impl_(std::make_unique<Impl>()) {
    impl_->jpeg = tjInitDecompress();
    if (impl_->jpeg == nullptr) raise(ErrorNumber::OutOfMemory);
}

BallotDecoder::~BallotDecoder() { tjDestroy(impl_->jpeg); }

QString BallotDecoder::lastFileSha256() const {
    return QString::fromLatin1(QCryptographicHash::hash(impl_->file, QCryptographicHash::Sha256).toHex());
}

DecodedImage BallotDecoder::decode(const QString& path) {
    impl_->readFile(path);
    const QByteArray& file = impl_->file;
    if (file.size() >= 3 && static_cast<unsigned char>(file[0]) == 0xFF && static_cast<unsigned char>(file[1]) == 0xD8)
        return impl_->decodeJpeg();
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return impl_->decodeBitmap();
    invalidPicture(file.isEmpty() ? QStringLiteral("文件是空的") : QStringLiteral("不是BMP或JPEG图像"));
}

namespace {

struct Span {
    int first, last;  // inclusive
};

// Source range of destination index i when n source pixels shrink to m.
Span sourceSpan(long long i, long long n, long long m) {
    const auto first = static_cast<int>(i * n / m);
    const auto end = static_cast<int>((i + 1) * n / m);
    return {first, std::max(first, end - 1)};
}

void prepare(const DecodedImage& image, BluePlane& out) {
    out.width = kWorkingWidth;
    out.height = workingHeight(image.width, image.height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(std::max(out.height, 0)));
}

}  // namespace

void shrinkToWorkingWidth(const DecodedImage& image, BluePlane& out) {
    prepare(image, out);
    const int bpp = image.bytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * bpp;
    std::vector<Span> columns(kWorkingWidth);
    for (int i = 0; i < kWorkingWidth; ++i) columns[static_cast<std::size_t>(i)] = sourceSpan(i, image.width, kWorkingWidth);
    std::vector<std::uint8_t> rowMinimum(rowBytes);

    for (int j = 0; j < out.height; ++j) {
        const Span rows = sourceSpan(j, image.height, out.height);
        // Down the rows first, over contiguous bytes, so the compiler can vectorise it.
        std::uint8_t* minimum = rowMinimum.data();
        std::memcpy(minimum, image.pixels + rows.first * image.stride, rowBytes);
        for (int r = rows.first + 1; r <= rows.last; ++r) {
            const std::uint8_t* source = image.pixels + r * image.stride;
            for (std::size_t k = 0; k < rowBytes; ++k) minimum[k] = std::min(minimum[k], source[k]);
        }
        // Then across the columns of each working pixel, blue bytes only.
        std::uint8_t* target = out.pixels.data() + static_cast<std::size_t>(j) * kWorkingWidth;
        const std::uint8_t* blue = minimum + image.blueOffset;
        for (int i = 0; i < kWorkingWidth; ++i) {
            const Span span = columns[static_cast<std::size_t>(i)];
            std::uint8_t value = blue[span.first * bpp];
            for (int c = span.first + 1; c <= span.last; ++c) value = std::min(value, blue[c * bpp]);
            target[i] = value;
        }
    }
}

QImage workingImage(const DecodedImage& image) {
    // Each channel shrinks as the blue one does. In four-byte pixels green and red sit one
    // and two bytes from blue, away from the end where blue is.
    const int direction = image.blueOffset == 0 ? 1 : -1;
    BluePlane channels[3];  // blue, green, red
    for (int c = 0; c < 3; ++c) {
        DecodedImage view = image;
        if (image.bytesPerPixel == 4) view.blueOffset = image.blueOffset + direction * c;
        shrinkToWorkingWidth(view, channels[c]);
    }
    const int height = channels[0].height;
    QImage out(kWorkingWidth, std::max(height, 1), QImage::Format_RGB32);
    if (out.isNull()) raise(ErrorNumber::OutOfMemory);
    out.fill(Qt::white);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const std::size_t row = static_cast<std::size_t>(y) * kWorkingWidth;
        for (int x = 0; x < kWorkingWidth; ++x) {
            const std::size_t i = row + static_cast<std::size_t>(x);
            line[x] = qRgb(channels[2].pixels[i], channels[1].pixels[i], channels[0].pixels[i]);
        }
    }
    return out;
}

QImage loadWorkingImage(const QString& path) {
    BallotDecoder decoder;
    return workingImage(decoder.decode(path));
}

void shrinkToWorkingWidthReference(const DecodedImage& image, BluePlane& out) {
    prepare(image, out);
    for (int j = 0; j < out.height; ++j) {
        for (int i = 0; i < kWorkingWidth; ++i) {
            const Span rows = sourceSpan(j, image.height, out.height);
            const Span columns = sourceSpan(i, image.width, kWorkingWidth);
            std::uint8_t value = 255;
            for (int r = rows.first; r <= rows.last; ++r)
                for (int c = columns.first; c <= columns.last; ++c)
                    value = std::min(value, image.pixels[r * image.stride + c * image.bytesPerPixel + image.blueOffset]);
            out.pixels[static_cast<std::size_t>(j) * kWorkingWidth + static_cast<std::size_t>(i)] = value;
        }
    }
}

}  // namespace votarel
