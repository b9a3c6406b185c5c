#pragma once

// The judges of the decoder's own readers: Qt's bitmap reader and TurboJPEG's whole-image
// decode, the ways scans were read before, compared with a decoded picture pixel by pixel.

#include <QByteArray>
#include <QImage>
#include <string>

#include "core/recognition/ballot_image.h"

namespace votarel::test {

// Qt's reading of a bitmap's bytes as 32-bit colour; a null image when Qt refuses it.
QImage qtBitmap(const QByteArray& bytes);

// TurboJPEG's decode of a JPEG's bytes into 32-bit colour (or grey); null when it fails.
QImage turboJpeg(const QByteArray& bytes);

// Empty when the picture's red, green and blue equal the reference's everywhere; otherwise
// where they first differ.
std::string differenceFrom(const DecodedImage& picture, const QImage& reference);

}  // namespace votarel::test
