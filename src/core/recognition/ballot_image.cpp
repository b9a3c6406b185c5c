#include "core/recognition/ballot_image.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSysInfo>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <libexif/exif-data.h>
#include <optional>
// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include "core/base/checksum.h"
#include "core/recognition/bitmap_file.h"
#include "core/storage/output_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

// Ballot files are a few megabytes; a far larger file is not a scan of a form.
constexpr qint64 kMaxFileBytes = 1LL << 30;

std::mutex readHookMutex;
std::function<void(const QString&)> readHook;

void runReadHook(const QString& path) {
    std::function<void(const QString&)> hook;
    {
        const std::lock_guard lock(readHookMutex);
        hook = readHook;
    }
    if (hook) hook(path);
}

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
        throw NotABallotPicture(RuntimeError::of(
            ErrorNumber::InvalidPicture, QStringLiteral("无效图片（图像尺寸%1 x %2的高度超过宽度的%3倍，不是选票）")
                                             .arg(width)
                                             .arg(height)
                                             .arg(kMaxAspectRatio)));
}

// The orientation a camera or scanner recorded in the file's EXIF data: 1 is upright, 2 to
// 8 the mirrorings and quarter turns that bring the stored pixels upright.
int exifOrientation(const std::uint8_t* bytes, std::size_t size) {
    ExifData* exif = exif_data_new();
    if (exif == nullptr) return 1;
    // Read what is there; do not let the library add the tags it thinks are missing.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, bytes, static_cast<unsigned int>(std::min<std::size_t>(size, 1 << 20)));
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

namespace {

// A buffer kept from one image to the next, left uninitialised: the decode overwrites it,
// and first-touching a fresh large buffer for every scan costs more than the shrink. It
// grows with realloc, which for large blocks moves the pages already touched instead of
// copying them, so that a folder of growing scans touches each page once.
struct Scratch {
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t, Free> data;
    std::size_t capacity = 0;

    std::uint8_t* reserve(std::size_t bytes) {
        if (bytes > capacity) {
            void* grown = std::realloc(data.get(), bytes);
            if (grown == nullptr) throw std::bad_alloc();
            (void)data.release();
            data.reset(static_cast<std::uint8_t*>(grown));
            capacity = bytes;
        }
        return data.get();
    }
};

// libjpeg reports a fatal error by jumping back to the decode, and never prints.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char fatal[JMSG_LENGTH_MAX];
    char firstWarning[JMSG_LENGTH_MAX];
    bool warned;
};

void onJpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->fatal);
    std::longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (!errors->warned) (*info->err->format_message)(info, errors->firstWarning);
    errors->warned = true;
    ++info->err->num_warnings;
}

// The two steps that libjpeg may jump out of, with nothing in their frames that needs
// destroying.
bool readJpegHeader(jpeg_decompress_struct* info, JpegErrors* errors, const unsigned char* bytes, unsigned long size) {
    if (setjmp(errors->jump) != 0) {
        jpeg_abort_decompress(info);
        return false;
    }
    jpeg_mem_src(info, bytes, size);
    jpeg_read_header(info, TRUE);
    return true;
}

bool readJpegRows(jpeg_decompress_struct* info, JpegErrors* errors, J_COLOR_SPACE space, std::uint8_t* target,
                  std::size_t stride, WorkingRows* rows) {
    if (setjmp(errors->jump) != 0) {
        jpeg_abort_decompress(info);
        return false;
    }
    info->out_color_space = space;
    jpeg_start_decompress(info);
    JSAMPROW band[16];
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION wanted = std::min<JDIMENSION>(16, info->output_height - first);
        for (JDIMENSION k = 0; k < wanted; ++k) band[k] = target + static_cast<std::size_t>(first + k) * stride;
        const JDIMENSION read = jpeg_read_scanlines(info, band, wanted);
        if (read == 0) {  // a memory source never suspends; stop rather than spin
            std::snprintf(errors->fatal, sizeof errors->fatal, "%s", "No rows decoded");
            jpeg_abort_decompress(info);
            return false;
        }
        if (rows != nullptr)
            for (JDIMENSION k = 0; k < read; ++k) rows->add(band[k]);
    }
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

struct BallotDecoder::Impl {
    jpeg_decompress_struct jpeg{};
    JpegErrors errors{};
    // The picture's pixels live in `image`: a decoded JPEG, a bitmap spread out from its
    // palette, or a bitmap file itself when its pixels can be used as they are stored. The
    // file lives in `file` when it is not the picture; run-length coded rows are expanded
    // into `runs`.
    Scratch image, file, turned, runs;
    const std::uint8_t* fileBytes = nullptr;
    std::size_t fileSize = 0;
    QImage bitmap;

    Impl() {
        jpeg.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = onJpegError;
        errors.manager.emit_message = onJpegMessage;
        jpeg_create_decompress(&jpeg);
    }
    ~Impl() { jpeg_destroy_decompress(&jpeg); }

    // A file rewritten while it is read would be counted half as one scan and half as
    // another: its size and times are compared around the read, and a file that changed is
    // read again. One that keeps changing is refused.
    void readFile(const QString& path) {
        constexpr int kReads = 3;
        for (int read = 1; !readFileOnce(path); ++read) {
            if (read == kReads)
                raise(RuntimeError::of(ErrorNumber::PathFileAccess, QStringLiteral("选票文件在读取时不断被改动")).about(path));
        }
    }

    // Whether the file stayed the same while it was read.
    bool readFileOnce(const QString& path) {
        // Never waits on a pipe put under a ballot's name.
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            if (error == EMFILE || error == ENFILE || error == EIO) raise(describeSystemError(error, path));
            raise(describeOpenFailure(path, false));
        }
        const struct Closer {
            int descriptor;
            ~Closer() { ::close(descriptor); }
        } closer{descriptor};
        struct stat before {};
        if (::fstat(descriptor, &before) != 0) raise(describeSystemError(errno, path));
        if (!S_ISREG(before.st_mode))
            raise(RuntimeError::of(ErrorNumber::PathFileAccess, QStringLiteral("不是普通文件")).about(path));
        const qint64 size = before.st_size;
        if (size > kMaxFileBytes) invalidPicture(QStringLiteral("文件过大"));
        runReadHook(path);
        // A bitmap of 8 bits or more is usually its own picture: read it where the pixels go.
        char header[30] = {};
        const bool ownPicture = ::pread(descriptor, header, 30, 0) == 30 && header[0] == 'B' && header[1] == 'M' &&
                                qFromLittleEndian<quint16>(header + 28) >= 8;
        Scratch& into = ownPicture ? image : file;
        std::uint8_t* target = into.reserve(static_cast<std::size_t>(std::max<qint64>(size, 1)));
        qint64 done = 0;
        while (done < size) {
            const ssize_t got = ::pread(descriptor, target + done, static_cast<std::size_t>(size - done), done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) raise(describeSystemError(errno, path));
            if (got == 0) return false;  // it became shorter
            done += got;
        }
        struct stat after {};
        if (::fstat(descriptor, &after) != 0) raise(describeSystemError(errno, path));
        if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
            after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
            after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return false;
        fileBytes = target;
        fileSize = static_cast<std::size_t>(size);
        return true;
    }

    DecodedImage decodeJpeg(BluePlane* shrunk) {
        errors.warned = false;
        errors.manager.num_warnings = 0;
        if (!readJpegHeader(&jpeg, &errors, fileBytes, static_cast<unsigned long>(fileSize)))
            invalidPicture(jpegRefusal(errors.fatal));
        const int width = static_cast<int>(jpeg.image_width), height = static_cast<int>(jpeg.image_height);
        // The size that counts is the upright one: a quarter turn swaps width and height.
        const int orientation = exifOrientation(fileBytes, fileSize);
        try {
            if (orientation >= 5) {
                refuseSize(height, width);
            } else {
                refuseSize(width, height);
            }
            if (jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK)
                invalidPicture(QStringLiteral("不支持CMYK颜色的JPEG图像，请用灰度或RGB彩色重新扫描"));
        } catch (...) {
            jpeg_abort_decompress(&jpeg);
            throw;
        }
        // Colour as three bytes a pixel: the second reading needs all three channels, and a
        // fourth byte would only fill the cache.
        const bool grey = jpeg.jpeg_color_space == JCS_GRAYSCALE;
        const int bytesPerPixel = grey ? 1 : 3;
        const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
        std::uint8_t* target = image.reserve(stride * static_cast<std::size_t>(height));
        const DecodedImage decoded{width, height, bytesPerPixel, 0, static_cast<std::ptrdiff_t>(stride), target};
        std::optional<WorkingRows> rows;
        if (shrunk != nullptr && orientation == 1) rows.emplace(decoded, *shrunk);
        if (!readJpegRows(&jpeg, &errors, grey ? JCS_GRAYSCALE : JCS_EXT_BGR, target, stride, rows ? &*rows : nullptr)) {
            if (std::strstr(errors.fatal, "Unsupported") != nullptr) invalidPicture(jpegRefusal(errors.fatal));
            invalidPicture(QStringLiteral("JPEG文件已损坏或不完整"));
        }
        // Where the data is cut off or damaged the decoder invents pixels (grey, or smeared
        // blocks) and says so with a warning: such a scan must never be counted. Only stray
        // bytes in front of the end marker come after the last pixel, and only when they are
        // the first thing it warns about.
        if (errors.warned && std::strstr(errors.firstWarning, "before marker 0xd9") == nullptr)
            invalidPicture(QStringLiteral("JPEG文件已损坏或不完整"));
        if (orientation == 1) return decoded;
        const DecodedImage turnedImage = upright(decoded, orientation);
        if (shrunk != nullptr) shrinkToWorkingWidth(turnedImage, *shrunk);
        return turnedImage;
    }

    // The pixels turned as the orientation says, into the second buffer.
    DecodedImage upright(const DecodedImage& source, int orientation) {
        const bool quarterTurn = orientation >= 5;
        const int width = quarterTurn ? source.height : source.width;
        const int height = quarterTurn ? source.width : source.height;
        const int bpp = source.bytesPerPixel;
        const std::size_t stride = static_cast<std::size_t>(width) * bpp;
        std::uint8_t* target = turned.reserve(stride * static_cast<std::size_t>(height));
        const int lastX = source.width - 1, lastY = source.height - 1;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = target + static_cast<std::size_t>(y) * stride;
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
                std::memcpy(row + static_cast<std::size_t>(x) * bpp, source.pixels + sy * source.stride + sx * bpp,
                            static_cast<std::size_t>(bpp));
            }
        }
        return {width, height, bpp, source.blueOffset, static_cast<std::ptrdiff_t>(stride), target};
    }

    DecodedImage decodeBitmap(BluePlane* shrunk) {
        const auto layout = plainBitmapLayout(fileBytes, fileSize);
        const DecodedImage decoded = !layout                ? bitmapThroughQt()
                                     : layout->runLengths ? runLengthBitmap(*layout)
                                                          : plainBitmap(*layout, fileBytes, fileSize);
        if (shrunk != nullptr) shrinkToWorkingWidth(decoded, *shrunk);
        return decoded;
    }

    // Coded rows expanded to one byte a pixel, then read as a plain 8-bit bitmap. Pixels the
    // codes never write have no colour the format gives them (Qt's reader leaves whatever
    // the memory held): a ballot with such pixels, or cut off, is refused, never guessed at.
    DecodedImage runLengthBitmap(const BitmapLayout& coded) {
        refuseSize(coded.width, coded.height);
        BitmapLayout expanded = coded;
        expanded.bitsPerPixel = 8;
        expanded.topDown = true;
        expanded.dataOffset = 0;
        expanded.rowBytes = static_cast<std::size_t>(coded.width);
        const std::size_t bytes = expanded.rowBytes * static_cast<std::size_t>(coded.height);
        std::uint8_t* rows = runs.reserve(bytes);
        switch (expandRunLengths(coded, fileBytes, fileSize, rows)) {
            case RunLengthRows::Expanded: break;
            case RunLengthRows::Damaged: invalidPicture(QStringLiteral("BMP文件已损坏，部分像素没有数据"));
            case RunLengthRows::CutOff: invalidPicture(QStringLiteral("BMP文件不完整"));
        }
        return plainBitmap(expanded, rows, bytes);
    }

    // The stored rows of a plain bitmap lie at `rows` (the file, or rows expanded from it).
    DecodedImage plainBitmap(const BitmapLayout& layout, const std::uint8_t* rows, std::size_t storedSize) {
        refuseSize(layout.width, layout.height);
        // Missing rows would be read as blank paper: a cut-off scan must never be counted.
        if (!layout.complete(storedSize)) invalidPicture(QStringLiteral("BMP文件不完整"));
        const auto stride = static_cast<std::ptrdiff_t>(layout.rowBytes);
        const std::uint8_t* firstStored = rows + layout.dataOffset;
        // The top row, and the step to the next one down.
        const std::uint8_t* top = layout.topDown ? firstStored : firstStored + (layout.height - 1) * stride;
        const std::ptrdiff_t down = layout.topDown ? stride : -stride;
        if (layout.bitsPerPixel >= 24)  // blue, green, red(, unused): used where they lie
            return {layout.width, layout.height, layout.bitsPerPixel / 8, 0, down, top};

        const std::array<QRgb, 256> colours = paletteColours(layout);
        const int values = 1 << layout.bitsPerPixel;
        bool grey = true, identity = layout.bitsPerPixel == 8;
        for (int v = 0; v < values; ++v) {
            grey = grey && qRed(colours[v]) == qGreen(colours[v]) && qGreen(colours[v]) == qBlue(colours[v]);
            identity = identity && colours[v] == qRgb(v, v, v);
        }
        // The usual grey scan: each stored byte is its own grey level.
        if (identity) return {layout.width, layout.height, 1, 0, down, top};
        if (fileBytes == image.data.get()) {  // read where the pixels go, but they need spreading
            std::uint8_t* moved = file.reserve(fileSize);
            std::memcpy(moved, fileBytes, fileSize);
            if (rows == fileBytes) top = moved + (top - fileBytes);
            fileBytes = moved;
        }
        const int bpp = grey ? 1 : 3;
        const std::size_t outStride = static_cast<std::size_t>(layout.width) * bpp;
        std::uint8_t* target = image.reserve(outStride * static_cast<std::size_t>(layout.height));
        // Each stored byte holds 8 / bits pixels, the leftmost in its highest bits: its
        // pixels' bytes are looked up whole, one table entry per byte value.
        const int bits = layout.bitsPerPixel, perByte = 8 / bits;
        const int spread = perByte * bpp;
        std::array<std::array<std::uint8_t, 24>, 256> bytesOf{};
        for (int value = 0; value < 256; ++value) {
            for (int k = 0; k < perByte; ++k) {
                const QRgb colour = colours[static_cast<std::size_t>((value >> (bits * (perByte - 1 - k))) & (values - 1))];
                const std::uint8_t channels[3] = {static_cast<std::uint8_t>(qBlue(colour)), static_cast<std::uint8_t>(qGreen(colour)),
                                                  static_cast<std::uint8_t>(qRed(colour))};
                std::memcpy(&bytesOf[static_cast<std::size_t>(value)][static_cast<std::size_t>(k * bpp)], channels,
                            static_cast<std::size_t>(bpp));
            }
        }
        const int wholeBytes = layout.width / perByte, leftOver = layout.width % perByte;
        for (int y = 0; y < layout.height; ++y) {
            const std::uint8_t* stored = top + y * down;
            std::uint8_t* row = target + static_cast<std::size_t>(y) * outStride;
            const auto spreadRow = [&]<std::size_t Bytes>(std::integral_constant<std::size_t, Bytes>) {
                for (int i = 0; i < wholeBytes; ++i)
                    std::memcpy(row + static_cast<std::ptrdiff_t>(i) * spread, bytesOf[stored[i]].data(), Bytes);
            };
            switch (spread) {  // the common kinds with a constant size, so each copy is a move
                case 1: spreadRow(std::integral_constant<std::size_t, 1>{}); break;
                case 2: spreadRow(std::integral_constant<std::size_t, 2>{}); break;
                case 3: spreadRow(std::integral_constant<std::size_t, 3>{}); break;
                case 6: spreadRow(std::integral_constant<std::size_t, 6>{}); break;
                case 8: spreadRow(std::integral_constant<std::size_t, 8>{}); break;
                default: spreadRow(std::integral_constant<std::size_t, 24>{}); break;
            }
            if (leftOver > 0)
                std::memcpy(row + static_cast<std::ptrdiff_t>(wholeBytes) * spread, bytesOf[stored[wholeBytes]].data(),
                            static_cast<std::size_t>(leftOver * bpp));
        }
        return {layout.width, layout.height, bpp, 0, static_cast<std::ptrdiff_t>(outStride), target};
    }

    // Qt's reader fills the rows a cut-off bitmap lacks instead of failing, which would
    // count a damaged scan as blank paper. Uncompressed bitmaps must hold every row.
    void refuseTruncatedBitmap() const {
        if (fileSize < 34) invalidPicture(QStringLiteral("BMP文件头已损坏"));
        const std::uint8_t* bytes = fileBytes;
        const qint64 dataOffset = qFromLittleEndian<quint32>(bytes + 10);
        const qint64 width = qFromLittleEndian<qint32>(bytes + 18);
        const qint64 height = std::llabs(qFromLittleEndian<qint32>(bytes + 22));
        const qint64 bitsPerPixel = qFromLittleEndian<quint16>(bytes + 28);
        const quint32 compression = qFromLittleEndian<quint32>(bytes + 30);
        constexpr quint32 kUncompressed = 0, kBitFields = 3;
        if (compression != kUncompressed && compression != kBitFields) return;
        const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        if (static_cast<qint64>(fileSize) < dataOffset + rowBytes * height) invalidPicture(QStringLiteral("BMP文件不完整"));
    }

    // The kinds of bitmap scanners seldom write: Qt's reader and a converted copy.
    DecodedImage bitmapThroughQt() {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(fileBytes), static_cast<qsizetype>(fileSize));
        QBuffer buffer(&bytes);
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

BallotDecoder::BallotDecoder() : impl_(std::make_unique<Impl>()) {}

BallotDecoder::~BallotDecoder() = default;

QString BallotDecoder::lastFileSha256() const { return sha256Hex(impl_->fileBytes, impl_->fileSize); }

DecodedImage BallotDecoder::decode(const QString& path, BluePlane* shrunk) {
    impl_->fileBytes = nullptr;
    impl_->fileSize = 0;
    impl_->bitmap = QImage();  // a converted copy is not kept past its picture
    impl_->readFile(path);
    const std::uint8_t* file = impl_->fileBytes;
    const std::size_t size = impl_->fileSize;
    if (size >= 3 && file[0] == 0xFF && file[1] == 0xD8) return impl_->decodeJpeg(shrunk);
    if (size >= 2 && file[0] == 'B' && file[1] == 'M') return impl_->decodeBitmap(shrunk);
    invalidPicture(size == 0 ? QStringLiteral("文件是空的") : QStringLiteral("不是BMP或JPEG图像"));
}

void setFileReadHookForTesting(std::function<void(const QString& path)> hook) {
    const std::lock_guard lock(readHookMutex);
    readHook = std::move(hook);
}

QImage loadWorkingImage(const QString& path, QImage* detail, int detailWidth) {
    BallotDecoder decoder;
    const DecodedImage decoded = decoder.decode(path);
    if (detail) *detail = detailImage(decoded, detailWidth);
    return workingImage(decoded);
}

}  // namespace votarel
