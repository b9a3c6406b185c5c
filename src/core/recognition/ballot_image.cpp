#include "core/recognition/ballot_image.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSysInfo>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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
#include "core/base/rounding.h"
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

int workingHeight(int width, int height) {
    return static_cast<int>(roundHalfEven(static_cast<double>(height) * kWorkingWidth / width));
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

// The blue bytes of a row of pixels, side by side; the pixel size is a constant for the
// common ones so that the loop is tight. GCC would "vectorise" it by assembling each 16
// bytes in a stack slot and loading them back, which stalls on every store: kept scalar.
template <int Bpp>
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void gatherBlue(const std::uint8_t* __restrict blue, int bpp, int width, std::uint8_t* __restrict out) {
    const int step = Bpp > 0 ? Bpp : bpp;
    for (int x = 0; x < width; ++x) out[x] = blue[x * step];
}

// One level of minima over windows twice as wide as the level below: below[x] and
// below[x + half], where the window still fits in the row.
void widerMinimum(const std::uint8_t* __restrict below, int half, int count, std::uint8_t* __restrict level) {
    for (int x = 0; x < count; ++x) level[x] = std::min(below[x], below[x + half]);
}

std::atomic<bool> shufflesAllowed{true};

// Whether the processor can shuffle bytes (SSSE3, nearly every x86-64 made since 2006).
bool canShuffle() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    return shuffles && shufflesAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// The blue bytes of three-byte pixels (blue first), sixteen at a time where the processor
// can shuffle bytes; the rest one by one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("ssse3"))) int gatherBlueOfThreeWide(const std::uint8_t* pixels, int width, std::uint8_t* out) {
    const __m128i first = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i third = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(x) * 3;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i blue = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, second)),
                                          _mm_shuffle_epi8(c, third));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), blue);
    }
    return x;
}

void gatherBlueOfThree(const std::uint8_t* pixels, int width, std::uint8_t* out) {
    const int done = canShuffle() ? gatherBlueOfThreeWide(pixels, width, out) : 0;
    gatherBlue<3>(pixels + static_cast<std::ptrdiff_t>(done) * 3, 3, width - done, out + done);
}
#else
void gatherBlueOfThree(const std::uint8_t* pixels, int width, std::uint8_t* out) { gatherBlue<3>(pixels, 3, width, out); }
#endif

// Working pixels whose two lookups lie within sixteen bytes of the levels, taken together
// by byte shuffles: the positions in the window of each one's two lookups (0x80 past the
// group's end).
struct LookupGroup {
    std::int32_t window = 0;  // offset of the sixteen bytes in the levels
    std::int32_t first = 0;   // the group's first working pixel
    alignas(16) std::array<std::uint8_t, 16> a{}, b{};
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Writes sixteen bytes from each group's first pixel: `out` has fifteen to spare.
__attribute__((target("ssse3"))) void pickMinimaWide(const std::uint8_t* level, const std::vector<LookupGroup>& groups,
                                                     std::uint8_t* out) {
    for (const LookupGroup& group : groups) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(level + group.window));
        const __m128i a = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(group.a.data())));
        const __m128i b = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(group.b.data())));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + group.first), _mm_min_epu8(a, b));
    }
}
#else
void pickMinimaWide(const std::uint8_t*, const std::vector<LookupGroup>&, std::uint8_t*) {}
#endif

// The minimum down the rows, over contiguous bytes; kept apart from any object so that the
// compiler knows nothing else changes under the stores and vectorises it.
void keepMinimum(std::uint8_t* __restrict minimum, const std::uint8_t* __restrict row, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) minimum[k] = std::min(minimum[k], row[k]);
}
void firstMinimum(std::uint8_t* __restrict minimum, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                  std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) minimum[k] = std::min(a[k], b[k]);
}

// The working rows made from source rows handed over one at a time, top to bottom, as they
// are decoded: each working row is made as soon as its last source row arrives, while its
// rows are still in the cache. Rows handed over must stay where they are until then. The
// minimum down the source rows of a working row comes first, over contiguous bytes, then
// the minimum across the columns.
class WorkingRows {
public:
    WorkingRows(const DecodedImage& image, BluePlane& out)
        : out_(out), width_(image.width), height_(image.height), bpp_(image.bytesPerPixel), blueOffset_(image.blueOffset),
          rowBytes_(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.bytesPerPixel)),
          minimum_(rowBytes_) {
        prepare(image, out);
        // Across the columns, each working pixel is the smaller of two overlapping windows
        // of the widest power of two that fits in its span, taken from levels of minima:
        // level k holds the minimum of 2^k blue bytes from each position. Two lookups a
        // pixel, whatever the span.
        int widest = 1;
        std::array<Span, kWorkingWidth> spans;
        for (int i = 0; i < kWorkingWidth; ++i) {
            spans[static_cast<std::size_t>(i)] = sourceSpan(i, image.width, kWorkingWidth);
            widest = std::max(widest, spans[static_cast<std::size_t>(i)].last - spans[static_cast<std::size_t>(i)].first + 1);
        }
        while ((2 << top_) <= widest) ++top_;
        // Sixteen bytes more: a group's window may start near the end.
        levels_.resize(static_cast<std::size_t>(top_ + 1) * static_cast<std::size_t>(width_) + 16);
        for (int i = 0; i < kWorkingWidth; ++i) {
            const Span span = spans[static_cast<std::size_t>(i)];
            int k = 0;
            while ((2 << k) <= span.last - span.first + 1) ++k;
            const int base = k * width_;
            lookups_[static_cast<std::size_t>(i)] = {base + span.first, base + span.last - (1 << k) + 1};
        }
        // Consecutive working pixels go in one group while both lookups of each fall in the
        // first one's window. Spans of 32 source pixels or more (scans over 15,800 pixels
        // wide) cannot: those go by the plain loop.
        for (int i = 0; i < kWorkingWidth && shuffled_;) {
            LookupGroup group;
            group.window = lookups_[static_cast<std::size_t>(i)].first;
            group.first = i;
            group.a.fill(0x80);
            group.b.fill(0x80);
            int n = 0;
            for (; n < 16 && i + n < kWorkingWidth; ++n) {
                const auto [a, b] = lookups_[static_cast<std::size_t>(i + n)];
                if (a < group.window || b - group.window > 15) break;
                group.a[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(a - group.window);
                group.b[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(b - group.window);
            }
            if (n == 0) {
                shuffled_ = false;
                groups_.clear();
                break;
            }
            groups_.push_back(group);
            i += n;
        }
        if (out.height > 0) rows_ = sourceSpan(0, height_, out.height);
    }

    void add(const std::uint8_t* row) {
        const int r = next_++;
        if (done_ >= out_.height || r < rows_.first) return;
        if (r == rows_.first) {
            first_ = row;
        } else if (r == rows_.first + 1) {
            firstMinimum(minimum_.data(), first_, row, rowBytes_);
        } else {
            keepMinimum(minimum_.data(), row, rowBytes_);
        }
        // When enlarging, one source row makes several working rows.
        while (r == rows_.last) {
            const std::uint8_t* minimum = rows_.first == rows_.last ? first_ : minimum_.data();
            acrossColumns(minimum, out_.pixels.data() + static_cast<std::size_t>(done_) * kWorkingWidth);
            if (++done_ >= out_.height) return;
            rows_ = sourceSpan(done_, height_, out_.height);
        }
    }

private:
    void acrossColumns(const std::uint8_t* minimum, std::uint8_t* target) {
        // Level 0 is the blue bytes side by side; the levels lie one after another, so that
        // a lookup is a single offset.
        std::uint8_t* level = levels_.data();
        const std::uint8_t* blue = minimum + blueOffset_;
        switch (bpp_) {
            case 1: std::memcpy(level, minimum, static_cast<std::size_t>(width_)); break;
            case 3:  // blue, green, red: blue first
                if (blueOffset_ == 0) {
                    gatherBlueOfThree(minimum, width_, level);
                } else {
                    gatherBlue<3>(blue, 3, width_, level);
                }
                break;
            case 4: gatherBlue<4>(blue, 4, width_, level); break;
            default: gatherBlue<0>(blue, bpp_, width_, level); break;
        }
        for (int k = 1; k <= top_; ++k)
            widerMinimum(level + (k - 1) * width_, 1 << (k - 1), width_ - (1 << k) + 1, level + k * width_);
        if (shuffled_ && canShuffle()) {
            pickMinimaWide(level, groups_, picked_.data());
            std::memcpy(target, picked_.data(), kWorkingWidth);
            return;
        }
        for (int i = 0; i < kWorkingWidth; ++i) {
            const auto [a, b] = lookups_[static_cast<std::size_t>(i)];
            target[i] = std::min(level[a], level[b]);
        }
    }

    BluePlane& out_;
    const int width_, height_, bpp_, blueOffset_;
    const std::size_t rowBytes_;
    std::vector<std::uint8_t> minimum_;
    int top_ = 0;  // the highest level of minima any span needs
    std::vector<std::uint8_t> levels_;
    std::array<std::pair<int, int>, kWorkingWidth> lookups_{};
    bool shuffled_ = true;  // every working pixel is in a group
    std::vector<LookupGroup> groups_;
    std::array<std::uint8_t, kWorkingWidth + 16> picked_{};
    Span rows_{0, -1};
    const std::uint8_t* first_ = nullptr;  // the first source row of the working row being made
    int next_ = 0;
    int done_ = 0;
};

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

void setByteShufflesForTesting(bool allowed) { shufflesAllowed.store(allowed, std::memory_order_relaxed); }

void shrinkToWorkingWidth(const DecodedImage& image, BluePlane& out) {
    WorkingRows rows(image, out);
    for (int y = 0; y < image.height; ++y) rows.add(image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride);
}

QImage workingImage(const DecodedImage& image) {
    // Each channel shrinks as the blue one does. In three- and four-byte pixels green and
    // red sit one and two bytes from blue, away from the end where blue is.
    const int direction = image.blueOffset == 0 ? 1 : -1;
    BluePlane channels[3];  // blue, green, red
    for (int c = 0; c < 3; ++c) {
        DecodedImage view = image;
        if (image.bytesPerPixel >= 3) view.blueOffset = image.blueOffset + direction * c;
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

QImage detailImage(const DecodedImage& image, int maxWidth) {
    const int factor = std::max(1, (image.width + std::max(maxWidth, 1) - 1) / std::max(maxWidth, 1));
    const int width = std::max(image.width / factor, 1), height = std::max(image.height / factor, 1);
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull()) raise(ErrorNumber::OutOfMemory);
    out.fill(Qt::white);
    const int direction = image.blueOffset == 0 ? 1 : -1;
    const bool grey = image.bytesPerPixel < 3;
    const int cells = factor * factor;
    for (int y = 0; y < height && y * factor < image.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width && x * factor < image.width; ++x) {
            int sums[3] = {0, 0, 0};  // blue, green, red
            for (int r = 0; r < factor; ++r) {
                const std::uint8_t* row = image.pixels + static_cast<std::ptrdiff_t>(y * factor + r) * image.stride;
                for (int c = 0; c < factor; ++c) {
                    const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x * factor + c) * image.bytesPerPixel;
                    for (int channel = 0; channel < 3; ++channel)
                        sums[channel] += pixel[image.blueOffset + (grey ? 0 : direction * channel)];
                }
            }
            line[x] = qRgb(sums[2] / cells, sums[1] / cells, sums[0] / cells);
        }
    }
    return out;
}

QImage loadWorkingImage(const QString& path, QImage* detail, int detailWidth) {
    BallotDecoder decoder;
    const DecodedImage decoded = decoder.decode(path);
    if (detail) *detail = detailImage(decoded, detailWidth);
    return workingImage(decoded);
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
