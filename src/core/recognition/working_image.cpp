#include "core/recognition/working_image.h"

#include <QSysInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/base/rounding.h"
#include "core/base/runtime_error.h"

namespace votarel {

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
}  // namespace

struct WorkingRows::Impl {
    Impl(const DecodedImage& image, BluePlane& out)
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


WorkingRows::WorkingRows(const DecodedImage& image, BluePlane& out) : impl_(std::make_unique<Impl>(image, out)) {}
WorkingRows::~WorkingRows() = default;
void WorkingRows::add(const std::uint8_t* row) { impl_->add(row); }

void setByteShufflesForTesting(bool allowed) { shufflesAllowed.store(allowed, std::memory_order_relaxed); }

DecodedImage turnedHalfRound(const DecodedImage& image, std::vector<std::uint8_t>& buffer) {
    const std::size_t pixel = static_cast<std::size_t>(image.bytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * pixel;
    buffer.resize(rowBytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.pixels + static_cast<std::ptrdiff_t>(image.height - 1 - y) * image.stride;
        std::uint8_t* to = buffer.data() + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t x = 0; x < static_cast<std::size_t>(image.width); ++x)
            std::memcpy(to + x * pixel, from + rowBytes - (x + 1) * pixel, pixel);
    }
    DecodedImage turned = image;
    turned.stride = static_cast<std::ptrdiff_t>(rowBytes);
    turned.pixels = buffer.data();
    return turned;
}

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
