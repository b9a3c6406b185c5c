#pragma once

// The working image: a decoded scan shrunk to the fixed working width of 494 pixels, so that
// every recognition measure is in working pixels.
//
// The shrink keeps thin dark lines: each working pixel is the minimum of the source pixels
// that fall on it. Destination pixel (i, j), from 0, takes the source columns
// floor(i*W/494) .. floor((i+1)*W/494)-1 and rows floor(j*H/H') .. floor((j+1)*H/H')-1,
// or the single first one where that range is empty (when enlarging). The rule is fixed so
// that the ink map of a scan is the same in every build.

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/recognition/ink_map.h"

namespace votarel {

inline constexpr int kWorkingWidth = 494;  // 7410 twips at 15 twips per pixel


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

// The working rows made from source rows handed over one at a time, top to bottom, as they
// are decoded: each working row is made as soon as its last source row arrives, while its
// rows are still in the cache. Rows handed over must stay where they are until then.
class WorkingRows {
public:
    // The blue plane of image's working image goes to out; image's pixels need not be
    // there yet, only its size and layout.
    WorkingRows(const DecodedImage& image, BluePlane& out);
    ~WorkingRows();
    WorkingRows(const WorkingRows&) = delete;
    WorkingRows& operator=(const WorkingRows&) = delete;
    void add(const std::uint8_t* row);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The image turned 180°, its pixels in buffer (reused): a ballot scanned upside down, as
// it would have been scanned the right way up.
DecodedImage turnedHalfRound(const DecodedImage& image, std::vector<std::uint8_t>& buffer);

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

// The same rule written plainly, one destination pixel at a time: the reference that the
// fast shrink is checked against byte for byte.
void shrinkToWorkingWidthReference(const DecodedImage& image, BluePlane& out);

}  // namespace votarel
