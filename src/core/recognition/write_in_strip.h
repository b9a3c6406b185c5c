#pragma once

// The picture of a write-in strip for a person to read the name from: cut from the scan at
// its own resolution (the working image is too coarse for handwriting), around the rows
// where recognition looks for it and wide enough for a name of a few characters.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

namespace votarel {

// The area of the picture in working pixels, for box A's centre (xa, ya).
QRect writeInPictureArea(std::int16_t xa, std::int16_t ya);

// The strips below these box A centres (working pixels) cut from the scan, read as the
// count read it: turned 180° when so decided. An area reaching past the page is cut where it
// lies on it; one wholly off the page gives a null image. Raises as BallotDecoder::decode.
std::vector<QImage> cutWriteInStrips(const QString& path, bool turned, const std::vector<QPoint>& boxACentres);

}  // namespace votarel
