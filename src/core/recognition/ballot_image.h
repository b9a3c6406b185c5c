#pragma once

// Ballot image capture: a scan file decoded at full size, then shrunk to the fixed working
// width of 494 pixels so that every recognition measure is in working pixels.
//
// The shrink keeps thin dark lines: each working pixel is the minimum of the source pixels
// that fall on it. Destination pixel (i, j), from 0, takes the source columns
// floor(i*W/494) .. floor((i+1)*W/494)-1 and rows floor(j*H/H') .. floor((j+1)*H/H')-1,
// or the single first one where that range is empty (when enlarging). The rule is fixed so
// that the ink map of a scan is the same in every build.

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ink_map.h"

namespace votarel {

inline constexpr int kWorkingWidth = 494;  // 7410 twips at 15 twips per pixel

// Larger images are refused before decoding: 200 megapixels is far beyond any scan of a
// paper form, and decoding it would take gigabytes.
inline constexpr long long kMaxImagePixels = 200LL * 1000 * 1000;

// Nor is a ballot ever more than 20 times as tall as it is wide: the working image of such
// a sliver would take gigabytes.
inline constexpr long long kMaxAspectRatio = 20;

// The working height for a W x H scan: round(H * 494 / W), halves to even.
int workingHeight(int width, int height);

// A decoded image: rows from the top; one byte a pixel (grey, which is also its blue) or
// four bytes a pixel with the blue component at blueOffset.
struct DecodedImage {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    int blueOffset = 0;
    std::ptrdiff_t stride = 0;
    const std::uint8_t* pixels = nullptr;
};

// Decodes ballot files, reusing its buffers from one image to the next (first-touching a
// fresh large buffer costs more than the decode). JPEG goes through libjpeg-turbo at full
// size, plain BMPs are read from the file's bytes and the rest through Qt's reader; the
// format is taken from the file's content, not its name. A JPEG is turned upright as its
// EXIF orientation says, as a photo viewer shows it. Pixels are one byte (grey) or three or
// four (blue, green, red, in that order from blueOffset); rows may run backwards in memory
// (a negative stride), as a bottom-up bitmap stores them.
class BallotDecoder {
public:
    BallotDecoder();
    ~BallotDecoder();
    BallotDecoder(const BallotDecoder&) = delete;
    BallotDecoder& operator=(const BallotDecoder&) = delete;

    // Valid until the next call. Raises 53/70/75 when the file cannot be read, and 481
    // (invalid picture) when it is not a whole BMP or JPEG image of a sane size. With
    // shrunk, the working image's blue plane is made too, from each band of rows as it is
    // decoded, while the band is still in the cache.
    DecodedImage decode(const QString& path, BluePlane* shrunk = nullptr);

    // The SHA-256 of the bytes of the file last read (also after NotABallotPicture), in
    // lower-case hex: what a review file records, so that anyone can check later that a scan
    // was not changed.
    QString lastFileSha256() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A picture that loads but cannot be a ballot (a strip far taller than it is wide, which
// would ask for gigabytes when shrunk to the working width): its reading fails, the count
// goes on. Raised by BallotDecoder::decode after the file was read.
class NotABallotPicture : public Failure {
public:
    using Failure::Failure;
};

// Called with the path between a ballot file's first look and its read: tests rewrite the
// file there, as another program might; an empty function removes it.
void setFileReadHookForTesting(std::function<void(const QString& path)> hook);

// The working image's blue plane by the minimum rule, into out (whose buffer is reused).
void shrinkToWorkingWidth(const DecodedImage& image, BluePlane& out);

// The shrink shuffles bytes sixteen at a time where the processor can (SSSE3); tests turn
// that off to check the plain loops that other processors run.
void setByteShufflesForTesting(bool allowed);

// The working image in colour, by the same minimum rule per channel, for viewers that
// show a ballot at the scale of recognition (a grey scan gives a grey image).
QImage workingImage(const DecodedImage& image);

// The decoded image in colour at its own scale, or, when wider than maxWidth, shrunk by
// the smallest whole factor that fits it (each pixel the mean of a square of them): what a
// viewer shows when it zooms in past the working scale, where the working image has no
// detail left.
QImage detailImage(const DecodedImage& image, int maxWidth);

// Reads an image file into the working image; raises as BallotDecoder::decode does. With
// detail, the same decode also gives detailImage(…, detailWidth).
QImage loadWorkingImage(const QString& path, QImage* detail = nullptr, int detailWidth = 0);

// The same rule written plainly, one destination pixel at a time: the reference that the
// fast shrink is checked against byte for byte.
void shrinkToWorkingWidthReference(const DecodedImage& image, BluePlane& out);

}  // namespace votarel
