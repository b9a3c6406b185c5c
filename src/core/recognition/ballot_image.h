#pragma once

// Ballot image capture: a scan file read and decoded at full size (JPEG through
// libjpeg-turbo, plain BMPs from their bytes, the rest through Qt), turned upright as its
// EXIF data says, and handed to the shrink to the working image (working_image.h) band by
// band as it is decoded.

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ink_map.h"
#include "core/recognition/working_image.h"

namespace votarel {

// Larger images are refused before decoding: 200 megapixels is far beyond any scan of a
// paper form, and decoding it would take gigabytes.
inline constexpr long long kMaxImagePixels = 200LL * 1000 * 1000;

// Nor is a ballot ever more than 20 times as tall as it is wide: the working image of such
// a sliver would take gigabytes.
inline constexpr long long kMaxAspectRatio = 20;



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



// Reads an image file into the working image; raises as BallotDecoder::decode does. With
// detail, the same decode also gives detailImage(…, detailWidth).
QImage loadWorkingImage(const QString& path, QImage* detail = nullptr, int detailWidth = 0);


}  // namespace votarel
