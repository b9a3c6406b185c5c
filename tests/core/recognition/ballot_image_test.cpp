/*
 * Checks how BMP and JPEG scans are decoded and shrunk to a plane of blue values 494 pixels wide.
 * Most tests build a file in memory, write it to a temporary folder, run a BallotDecoder on it and
 * compare the pixels with a reference: Qt's reader, TurboJPEG or a reference shrink. Helpers
 * assemble bitmaps field by field, so that a test can then alter a single header value or cut the
 * data at a chosen place. Files the decoder must refuse go through guard, which turns the failure
 * into an Outcome whose number and message are checked. One decoder usually serves a whole list of
 * files, so state left behind by one file would show in the next.
 */
#include "core/recognition/ballot_image.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>

#include <random>

#include "core/recognition/bitmap_file.h"
#include "support/decoding_reference.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::TempFolder;
using test::writeBytes;

// The expected height is height * 494 / width, rounded to the nearest whole number with exact
// halves going to the even neighbour. 988 x 3 gives 1.5 and 988 x 5 gives 2.5, so both become 2,
// while 988 x 7 gives 3.5 and becomes 4. A scan narrower than 494 grows: 247 x 10 becomes 20 rows
// high.
TEST(WorkingImage, HeightKeepsTheAspectRatioHalvesToEven) {
    const struct {
        int width, height, expected;
    } cases[] = {{494, 700, 700}, {1000, 2000, 988}, {2480, 3508, 699}, {988, 3, 2}, {988, 5, 2}, {988, 7, 4}, {247, 10, 20}};
    for (const auto& c : cases) EXPECT_EQ(workingHeight(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

// Wraps tightly packed rows, top row first, with blue as the first byte of a pixel. The result
// points into the vector and copies nothing, so the vector must outlive it and must not be resized
// meanwhile.
DecodedImage viewOf(const std::vector<std::uint8_t>& pixels, int width, int height, int bytesPerPixel) {
    return {width, height, bytesPerPixel, 0, static_cast<std::ptrdiff_t>(width) * bytesPerPixel, pixels.data()};
}

// Random bytes leave no pattern behind which a wrong source span or a skipped channel could hide.
// The sizes cover 1, 3 and 4 bytes a pixel, widths just at and above 494, widths below it that
// must be stretched, and very wide rows where one working pixel covers dozens of source columns.
TEST(Shrink, FastShrinkMatchesTheReferenceByteForByte) {
    const struct {
        int width, height, bytesPerPixel;
    } cases[] = {{494, 40, 4},  {1240, 1754, 1}, {1240, 877, 4}, {300, 200, 1}, {495, 3, 4},   {2480, 60, 1},
                 {10000, 5, 1}, {1240, 877, 3},  {2480, 60, 3},  {333, 50, 3},  {14000, 3, 3}, {741, 20, 1},
                 {16000, 2, 1}, {40000, 2, 3}};
    // The fixed seed makes a failing case repeatable. The generator lives outside both loops, so
    // the second pass gets different bytes from the first.
    std::mt19937 random(20261213);
    // With byte shuffles where the processor has them, and with the plain loops of the
    // processors that do not.
    for (const bool shuffles : {true, false}) {
        setByteShufflesForTesting(shuffles);
        for (const auto& c : cases) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height * c.bytesPerPixel);
            for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random() % 256);
            const DecodedImage image = viewOf(pixels, c.width, c.height, c.bytesPerPixel);
            BluePlane fast, reference;
            shrinkToWorkingWidth(image, fast);
            shrinkToWorkingWidthReference(image, reference);
            EXPECT_EQ(fast.height, workingHeight(c.width, c.height));
            EXPECT_EQ(fast.pixels, reference.pixels) << c.width << "x" << c.height << (shuffles ? "" : " plain");
        }
    }
    // The switch outlives this test, so it is put back for the tests that follow. A failed EXPECT
    // does not leave the function, so this line is still reached after a mismatch.
    setByteShufflesForTesting(true);
}

// What a viewer zooms into: the scan itself when it fits, else shrunk by a whole factor,
// each pixel the mean of its square, colours in their places whichever way they are stored.
TEST(DetailImage, IsTheScanShrunkByAWholeFactorToFit) {
    // 4 x 2 pixels of blue, green, red: a red column pair and a blue one.
    const std::vector<std::uint8_t> bgr = {0, 0, 200, 0, 0, 100, 255, 0, 0, 255, 0, 0,
                                           0, 0, 200, 0, 0, 100, 255, 0, 0, 255, 0, 0};
    // A limit of 4 already fits the 4 x 2 scan, so the factor is 1 and the pixels come back
    // unchanged, with blue, green, red turned into Qt's colours.
    const QImage kept = detailImage(viewOf(bgr, 4, 2, 3), 4);
    ASSERT_EQ(kept.size(), QSize(4, 2));
    EXPECT_EQ(kept.pixelColor(0, 0), QColor(200, 0, 0));
    EXPECT_EQ(kept.pixelColor(3, 1), QColor(0, 0, 255));
    // With a limit of 3 the factor must be whole, so it is 2 and the result is 2 x 1, not 3 pixels
    // wide. The left square holds reds 200, 100, 200 and 100, whose mean is 150.
    const QImage halved = detailImage(viewOf(bgr, 4, 2, 3), 3);
    ASSERT_EQ(halved.size(), QSize(2, 1));
    EXPECT_EQ(halved.pixelColor(0, 0), QColor(150, 0, 0));
    EXPECT_EQ(halved.pixelColor(1, 0), QColor(0, 0, 255));
    // Rows stored bottom up, as a bitmap keeps them, and grey.
    const std::vector<std::uint8_t> grey = {10, 20, 30, 40, 50, 60};
    // The pointer starts at the last stored row and the stride is -3, so stepping down the picture
    // walks back through memory. The top row is therefore 40, 50, 60 and the bottom one 10, 20,
    // 30.
    const DecodedImage upward{3, 2, 1, 0, -3, grey.data() + 3};
    const QImage turned = detailImage(upward, 100);
    EXPECT_EQ(turned.pixelColor(0, 0), QColor(40, 40, 40));
    EXPECT_EQ(turned.pixelColor(2, 1), QColor(30, 30, 30));
}

TEST(Shrink, ThinDarkLinesSurvive) {
    // A one-pixel line in a 2480-pixel-wide grey scan: five source columns fall on each
    // working pixel, and the minimum keeps the line.
    const int width = 2480, height = 100;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y) pixels[static_cast<std::size_t>(y) * width + 1234] = 0;
    // Drawn after the vertical line, so the crossing holds 10 and not 0. The working pixel there
    // still comes out as 0, because the other source rows it covers keep the vertical line's 0.
    for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(57) * width + x] = 10;
    BluePlane plane;
    shrinkToWorkingWidth(viewOf(pixels, width, height, 1), plane);
    // Integer division has to match the spans of the shrink. For column 245 the span ends at 246 *
    // 2480 / 494 = 1234, which does not include source column 1234, so the loop goes on to 246,
    // whose span ends at 1240.
    int column = 0;  // the working column whose source span holds column 1234
    while ((column + 1) * width / kWorkingWidth <= 1234) ++column;
    for (int y = 0; y < plane.height; ++y) EXPECT_EQ(plane.pixels[static_cast<std::size_t>(y) * kWorkingWidth + column], 0);
    // The plane is 20 rows high, so source row 57 falls in working row 57 * 20 / 100 = 11, which
    // covers source rows 55 to 59.
    const int row = 57 * plane.height / height;
    // At most 10 rather than exactly 10, because the working pixel where the two lines cross is 0.
    for (int x = 0; x < kWorkingWidth; ++x) EXPECT_LE(plane.pixels[static_cast<std::size_t>(row) * kWorkingWidth + x], 10);
}

// A BMP written byte by byte: bitsPerPixel 1, 4, 8 (with a palette), 24 or 32, bottom-up
// or top-down. colourAt gives the palette index or the 0xRRGGBB colour of (x, y) from the top.
QByteArray bmpBytes(int width, int height, int bitsPerPixel, bool topDown, const std::vector<QRgb>& palette,
                    const std::function<std::uint32_t(int, int)>& colourAt) {
    // Bitmap rows are padded to a multiple of 4 bytes. At 24 bits, 494 pixels need 1482 bytes and
    // take 1484; at 1 bit, 33 pixels need 5 bytes and take 8.
    const int rowBytes = ((width * bitsPerPixel + 31) / 32) * 4;
    const int paletteBytes = static_cast<int>(palette.size()) * 4;
    // 14 bytes of file header and 40 of info header, then 4 bytes for each palette entry. The
    // palette thus starts at 54, which withLongerHeader and runLengthBmp also rely on.
    const int offset = 14 + 40 + paletteBytes;
    // The zero fill matters: header fields not set below stay 0, which for the compression field
    // means uncompressed, and the 1-bit and 4-bit cases OR their values into bytes that must start
    // out empty.
    QByteArray bytes(offset + rowBytes * height, '\0');
    auto put16 = [&](int at, int v) { qToLittleEndian<quint16>(static_cast<quint16>(v), bytes.data() + at); };
    auto put32 = [&](int at, int v) { qToLittleEndian<qint32>(v, bytes.data() + at); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<int>(bytes.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, width);
    // A negative height is how a bitmap says that its first stored row is the top one.
    put32(22, topDown ? -height : height);
    put16(26, 1);
    put16(28, bitsPerPixel);
    // The number of palette entries in use, which lets a 4-bit or 8-bit bitmap carry fewer than 16
    // or 256 of them. It is 0 for 24 and 32 bits, which are given an empty palette here.
    put32(46, static_cast<int>(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int at = 54 + static_cast<int>(i) * 4;
        // Palette entries are stored as blue, green, red and a spare byte that stays 0.
        bytes[at] = static_cast<char>(qBlue(palette[i]));
        bytes[at + 1] = static_cast<char>(qGreen(palette[i]));
        bytes[at + 2] = static_cast<char>(qRed(palette[i]));
    }
    for (int y = 0; y < height; ++y) {
        // colourAt counts rows from the top whatever the storage order, so bottom-up files get
        // picture row 0 written last. With 6 rows, picture row 3 lands in file row 2.
        const int fileRow = topDown ? y : height - 1 - y;
        char* row = bytes.data() + offset + fileRow * rowBytes;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = colourAt(x, y);
            switch (bitsPerPixel) {
                // The leftmost pixel sits in the highest bit: x = 7 is bit 0 of the first byte.
                // The value must be 0 or 1, since a larger one would spill into the neighbouring
                // pixels.
                case 1: row[x / 8] = static_cast<char>(row[x / 8] | (value << (7 - x % 8))); break;
                // Even columns take the high half of the byte and odd ones the low half, so x = 7
                // goes into the low half of byte 3.
                case 4: row[x / 2] = static_cast<char>(row[x / 2] | (value << (x % 2 == 0 ? 4 : 0))); break;
                case 8: row[x] = static_cast<char>(value); break;
                // 24 and 32 bits share this branch, storing blue, green, red. At 32 bits the
                // fourth byte of the pixel stays 0.
                default: {
                    char* pixel = row + x * (bitsPerPixel / 8);
                    pixel[0] = static_cast<char>(value & 0xFF);
                    pixel[1] = static_cast<char>((value >> 8) & 0xFF);
                    pixel[2] = static_cast<char>((value >> 16) & 0xFF);
                }
            }
        }
    }
    return bytes;
}

// At 494 pixels wide the shrink leaves the size alone, so plane positions are picture positions. A
// row read from the wrong end would put the dark pixel in row 6 - 1 - 3 = 2, which is why the
// pixel above it is checked as well as the one beside it.
TEST(BallotDecoder, ReadsBitmapsOfEveryCommonDepth) {
    // Pixel (7, 3) is dark (blue 0x10), the rest light (blue 0xF0).
    const auto dark = [](int x, int y) { return x == 7 && y == 3; };
    const std::vector<QRgb> palette2 = {qRgb(0xF0, 0xF0, 0xF0), qRgb(0, 0, 0x10)};
    std::vector<QRgb> palette16(16, qRgb(0xF0, 0xF0, 0xF0));
    // Index 9 is 1001 in binary, so swapped halves of a byte or a lost bit would pick another
    // entry and show up as light.
    palette16[9] = qRgb(0, 0, 0x10);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"1-bit", bmpBytes(494, 6, 1, false, palette2, [&](int x, int y) { return dark(x, y) ? 1u : 0u; })},
        {"4-bit", bmpBytes(494, 6, 4, false, palette16, [&](int x, int y) { return dark(x, y) ? 9u : 0u; })},
        {"8-bit", bmpBytes(494, 6, 8, false, palette16, [&](int x, int y) { return dark(x, y) ? 9u : 0u; })},
        {"24-bit", bmpBytes(494, 6, 24, false, {}, [&](int x, int y) { return dark(x, y) ? 0x000010u : 0xF0F0F0u; })},
        {"24-bit top-down", bmpBytes(494, 6, 24, true, {}, [&](int x, int y) { return dark(x, y) ? 0x000010u : 0xF0F0F0u; })},
        {"32-bit", bmpBytes(494, 6, 32, false, {}, [&](int x, int y) { return dark(x, y) ? 0x000010u : 0xF0F0F0u; })},
    };
    TempFolder folder;
    BallotDecoder decoder;
    for (const auto& c : cases) {
        const QString path = folder.file(QStringLiteral("ballot.BMP"));
        writeBytes(path, c.bytes);
        // The shrink happens inside the guard and the plane is what comes out, since a
        // DecodedImage holds just a pointer to its pixels.
        const auto decoded = guard([&] {
            BluePlane plane;
            shrinkToWorkingWidth(decoder.decode(path), plane);
            return plane;
        });
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().messageText().toStdString();
        const BluePlane& plane = decoded.value();
        ASSERT_EQ(plane.height, 6) << c.name;
        EXPECT_EQ(plane.pixels[3 * 494 + 7], 0x10) << c.name;
        EXPECT_EQ(plane.pixels[3 * 494 + 8], 0xF0) << c.name;
        EXPECT_EQ(plane.pixels[2 * 494 + 7], 0xF0) << c.name;
    }
}

// The bitmap with a version 4 or 5 header (masks, colour space and gamma after the first 40
// bytes), or with a 40-byte header and the three colour masks of 32-bit bit fields.
QByteArray withLongerHeader(const QByteArray& bmp, int headerSize, bool bitFields) {
    // The three masks sit right after the first 40 bytes in both forms. Versions 4 and 5 count
    // them in the header size, adding 68 or 84 bytes, while a 40-byte header leaves them outside
    // its size and adds 12.
    const int extra = headerSize > 40 ? headerSize - 40 : 12;
    QByteArray inserted(extra, '\0');
    // Red, green and blue masks that describe the byte order bmpBytes already writes, so the
    // pixels mean the same with and without them.
    qToLittleEndian<quint32>(0x00FF0000u, inserted.data());
    qToLittleEndian<quint32>(0x0000FF00u, inserted.data() + 4);
    qToLittleEndian<quint32>(0x000000FFu, inserted.data() + 8);
    QByteArray bytes = bmp.left(54) + inserted + bmp.mid(54);
    // The palette and rows have moved back by the inserted bytes, so the data offset must move
    // with them.
    qToLittleEndian<qint32>(qFromLittleEndian<qint32>(bytes.constData() + 10) + extra, bytes.data() + 10);
    qToLittleEndian<qint32>(std::max(headerSize, 40), bytes.data() + 14);
    // Compression 3 declares bit fields. Without it the masks are present but the pixels count as
    // plain ones.
    if (bitFields) qToLittleEndian<quint32>(3, bytes.data() + 30);
    return bytes;
}

// A run-length coded bitmap of 8 (or 4) bits, 16 greys then colours, with the codes given.
QByteArray runLengthBmp(int width, int height, int bits, const QByteArray& codes) {
    // The 8-bit palette has 20 entries, far fewer than 256, so a code can name an index past its
    // end. Entries 16 to 19 share red and green and differ in blue, so the blue plane tells them
    // apart.
    std::vector<QRgb> palette(bits == 4 ? 16 : 20);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = i < 16 ? qRgb(int(i) * 17, int(i) * 17, int(i) * 17) : qRgb(200, 30, int(i));
    QByteArray bytes = bmpBytes(width, height, bits, false, palette, [](int, int) { return 0u; });
    // bmpBytes is used here for its headers and palette alone. Its uncompressed rows are cut off
    // and the codes take their place at the same data offset.
    bytes.resize(14 + 40 + static_cast<qsizetype>(palette.size()) * 4);
    bytes.append(codes);
    // Compression 1 stands for 8-bit run lengths and 2 for 4-bit ones. The data size and the file
    // size are then rewritten, because the codes are not as long as the rows they replace.
    qToLittleEndian<quint32>(bits == 4 ? 2 : 1, bytes.data() + 30);
    qToLittleEndian<quint32>(static_cast<quint32>(codes.size()), bytes.data() + 34);
    qToLittleEndian<quint32>(static_cast<quint32>(bytes.size()), bytes.data() + 2);
    return bytes;
}

// One coded bitmap with the result expandRunLengths should give for it. That result also sorts the
// files elsewhere: expanded ones are compared with Qt's reader, the others must be refused by the
// decoder.
struct RunLengthCase {
    const char* name;
    QByteArray bytes;
    RunLengthRows rows;  // expanded, leaving pixels unwritten, or cut off
};

std::vector<RunLengthCase> runLengthCases() {
    const auto codes = [](std::initializer_list<int> values) {
        QByteArray bytes;
        for (const int v : values) bytes.append(static_cast<char>(v));
        return bytes;
    };
    // Five pixels a row, three rows, the bottom row first.
    const QByteArray rows8 = codes({3, 2, 2, 19, 0, 0,                    // run, run, end of row
                                    0, 5, 1, 17, 3, 18, 4, 0, 0, 0,       // five values as stored, padded
                                    5, 15, 0, 0, 0, 1});                  // run, end of row, end of picture
    // In file order, bottom row first, these codes stand for 1 15 1 15 1, then 2 10 11 3 3, then 4
    // 5 4 5 6. The three stored nibbles need 2 bytes, already an even count, so no further padding
    // follows.
    const QByteArray rows4 = codes({5, 0x1F, 0, 0,                        // five pixels taking turns 1, 15
                                    0, 3, 0x2A, 0xB0, 2, 0x33, 0, 0,     // three nibbles padded, a run of 2
                                    4, 0x45, 1, 0x66, 0, 1});             // last row ended by the picture's end
    // Damaged means that codes skip pixels or overrun a row; cut off means that the data stops
    // while pixels are still owed. The jump of one right and one up leaves six pixels unwritten. A
    // missing end code does no harm once the last pixel is set, and an index past the palette is
    // still an expanded pixel. In the last case, 5 stored nibbles need 3 bytes and one is there.
    return {
        {"8-bit", runLengthBmp(5, 3, 8, rows8), RunLengthRows::Expanded},
        {"4-bit", runLengthBmp(5, 3, 4, rows4), RunLengthRows::Expanded},
        {"8-bit, one run a row", runLengthBmp(40, 7, 8, codes({40, 5, 0, 0, 40, 6, 0, 0, 40, 7, 0, 0, 40, 8, 0, 0, 40, 9, 0, 0,
                                                                40, 10, 0, 0, 40, 11, 0, 0, 0, 1})), RunLengthRows::Expanded},
        {"8-bit, no end code after the last pixel", runLengthBmp(5, 3, 8, codes({5, 2, 0, 0, 5, 2, 0, 0, 5, 1})),
         RunLengthRows::Expanded},
        {"8-bit, a jump", runLengthBmp(5, 3, 8, codes({0, 2, 1, 1, 4, 3, 0, 0, 5, 2, 0, 0, 5, 1, 0, 1})), RunLengthRows::Damaged},
        {"8-bit, a run past the row", runLengthBmp(5, 3, 8, codes({7, 2, 0, 0, 5, 2, 0, 0, 5, 1, 0, 1})), RunLengthRows::Damaged},
        {"8-bit, a row ended early", runLengthBmp(5, 3, 8, codes({3, 2, 0, 0, 5, 2, 0, 0, 5, 1, 0, 1})), RunLengthRows::Damaged},
        {"8-bit, the picture ended early", runLengthBmp(5, 3, 8, codes({5, 2, 0, 0, 0, 1})), RunLengthRows::Damaged},
        {"8-bit, a value past the palette", runLengthBmp(5, 3, 8, codes({5, 2, 0, 0, 5, 200, 0, 0, 5, 1, 0, 1})),
         RunLengthRows::Expanded},
        {"8-bit, cut off between rows", runLengthBmp(5, 3, 8, codes({5, 2, 0, 0, 5, 2})), RunLengthRows::CutOff},
        {"4-bit, cut off in stored values", runLengthBmp(5, 3, 4, codes({5, 0x12, 0, 0, 0, 5, 0x12})), RunLengthRows::CutOff},
    };
}

// Declared ahead of its definition among the JPEG helpers below, because the next test already
// needs it.
Outcome<int> decodeBytes(BallotDecoder& decoder, const TempFolder& folder, const QByteArray& bytes);

TEST(BitmapFile, RunLengthCodesAreExpandedAndPixelsNobodyWroteAreRefused) {
    for (const RunLengthCase& c : runLengthCases()) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.constData());
        const auto layout = plainBitmapLayout(bytes, static_cast<std::size_t>(c.bytes.size()));
        // Fatal on purpose, as the lines below dereference the layout.
        ASSERT_TRUE(layout && layout->runLengths) << c.name;
        // One byte per pixel for 4-bit files too, since the expanded rows hold palette indices and
        // not packed halves.
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(layout->width) * layout->height);
        EXPECT_EQ(expandRunLengths(*layout, bytes, static_cast<std::size_t>(c.bytes.size()), rows.data()), c.rows) << c.name;
    }
    // Pixels the codes never write have no colour (Qt's reader leaves what memory held):
    // such a file is refused, and so is a cut-off one.
    TempFolder folder;
    BallotDecoder decoder;
    for (const RunLengthCase& c : runLengthCases()) {
        if (c.rows == RunLengthRows::Expanded) continue;
        const auto decoded = decodeBytes(decoder, folder, c.bytes);
        ASSERT_FALSE(decoded.ok()) << c.name;
        // messageText is the error number followed by the description. A file that stops early is
        // reported as incomplete, one whose codes leave holes as damaged.
        EXPECT_EQ(decoded.error().messageText(), c.rows == RunLengthRows::CutOff
                                                     ? QStringLiteral("481无效图片（BMP文件不完整）")
                                                     : QStringLiteral("481无效图片（BMP文件已损坏，部分像素没有数据）"))
            << c.name;
    }
    // The 8-bit rows, top row first.
    const RunLengthCase first = runLengthCases().front();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(first.bytes.constData());
    const auto layout = plainBitmapLayout(bytes, static_cast<std::size_t>(first.bytes.size()));
    std::vector<std::uint8_t> rows(15);
    ASSERT_EQ(expandRunLengths(*layout, bytes, static_cast<std::size_t>(first.bytes.size()), rows.data()), RunLengthRows::Expanded);
    // The codes give the bottom row first, yet the expanded rows run from the top: the run of 15s
    // coded last comes out first, and the 2 2 2 19 19 coded first comes out last.
    EXPECT_EQ(rows, (std::vector<std::uint8_t>{15, 15, 15, 15, 15, 1, 17, 3, 18, 4, 2, 2, 2, 19, 19}));
}

// Each file is decoded with a plane passed in, and two things are compared: the full-size pixels
// with Qt's reading of the same bytes, and the plane with the reference shrink of those pixels.
// The widths 33, 494 and 1001 make the shrink enlarge, keep and reduce, and the odd ones leave
// padding in the 1-, 4-, 8- and 24-bit rows.
TEST(BallotDecoder, ReadsPlainBitmapsAsQtsReaderDoes) {
    std::vector<QRgb> greys(16), colours(256), shortPalette(5), twoColours{qRgb(250, 240, 200), qRgb(20, 30, 90)};
    for (int i = 0; i < 16; ++i) greys[static_cast<std::size_t>(i)] = qRgb(i * 17, i * 17, i * 17);
    for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = qRgb(i, 255 - i, (i * 7) % 256);
    for (int i = 0; i < 5; ++i) shortPalette[static_cast<std::size_t>(i)] = qRgb(60 * i, 60 * i, 60 * i);
    struct Case {
        std::string name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    for (const int width : {33, 494, 1001}) {
        for (const bool topDown : {false, true}) {
            const std::string where = std::to_string(width) + (topDown ? " top-down" : "");
            // The modulus is captured by value, because the inner lambda is used after the outer
            // call has returned.
            const auto index = [](int modulus) { return [modulus](int x, int y) { return static_cast<std::uint32_t>((x * 7 + y * 13) % modulus); }; };
            // Red depends on x, green on y and blue on both, so swapped channels or shifted rows
            // cannot match by chance across the picture.
            const auto colour = [](int x, int y) { return static_cast<std::uint32_t>((x * 5 % 256) << 16 | (y * 3 % 256) << 8 | ((x ^ y) % 256)); };
            cases.push_back({"1-bit " + where, bmpBytes(width, 9, 1, topDown, twoColours, index(2))});
            cases.push_back({"4-bit grey " + where, bmpBytes(width, 9, 4, topDown, greys, index(16))});
            cases.push_back({"8-bit colour " + where, bmpBytes(width, 9, 8, topDown, colours, index(256))});
            // Indices run from 0 to 8 while the palette has 5 entries, so 5 to 8 have no colour of
            // their own and must come out as Qt gives them.
            cases.push_back({"8-bit, indices past a short palette " + where, bmpBytes(width, 9, 8, topDown, shortPalette, index(9))});
            cases.push_back({"24-bit " + where, bmpBytes(width, 9, 24, topDown, {}, colour)});
            cases.push_back({"32-bit " + where, bmpBytes(width, 9, 32, topDown, {}, colour)});
        }
    }
    const QByteArray grey8 = bmpBytes(40, 7, 8, false, greys, [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 16); });
    // Each step in x adds 1 to red, 2 to green and 3 to blue. At most blue reaches 39 * 3 + 6 =
    // 123, so nothing carries from one channel into the next.
    const QByteArray colour32 = bmpBytes(40, 7, 32, true, {}, [](int x, int y) { return static_cast<std::uint32_t>(x * 0x10203 + y); });
    cases.push_back({"8-bit, version 4 header", withLongerHeader(grey8, 108, false)});
    cases.push_back({"8-bit, version 5 header", withLongerHeader(grey8, 124, false)});
    cases.push_back({"32-bit bit fields", withLongerHeader(colour32, 40, true)});
    cases.push_back({"32-bit, version 5 header with bit fields", withLongerHeader(colour32, 124, true)});
    QByteArray offsetIntoHeader = grey8;  // a data offset pointing back into the palette
    // Offset 20 lies inside the headers and cannot be where the rows begin, so they have to be
    // looked for after the palette.
    qToLittleEndian<qint32>(20, offsetIntoHeader.data() + 10);
    cases.push_back({"8-bit, data offset inside the header", offsetIntoHeader});
    for (const RunLengthCase& c : runLengthCases())
        if (c.rows == RunLengthRows::Expanded) cases.push_back({std::string("run-length coded: ") + c.name, c.bytes});

    TempFolder folder;
    BallotDecoder decoder;
    for (const Case& c : cases) {
        const QString path = folder.file(QStringLiteral("scan.bmp"));
        writeBytes(path, c.bytes);
        BluePlane plane, reference;
        const auto decoded = guard([&] { return decoder.decode(path, &plane); });
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().messageText().toStdString();
        EXPECT_EQ(test::differenceFrom(decoded.value(), test::qtBitmap(c.bytes)), "") << c.name;
        shrinkToWorkingWidthReference(decoded.value(), reference);
        EXPECT_EQ(plane.pixels, reference.pixels) << c.name;
    }
}

TEST(BallotDecoder, EveryBitmapOfTheFuzzCorpusReadsAsQtReadsIt) {
    // Damaged and odd bitmaps: where the decoder takes one, Qt's reader gives the same
    // pixels; where it refuses one that Qt takes, the file lacks rows it promises (Qt would
    // make them up) or is too large or narrow to be a ballot.
    TempFolder folder;
    BallotDecoder decoder;
    int compared = 0;
    for (const char* corpus : {VOTAREL_FUZZ_DIR "/corpus/image", VOTAREL_FUZZ_DIR "/regressions"}) {
        QDirIterator files(QString::fromUtf8(corpus), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QByteArray bytes = test::readBytes(files.next());
            // The corpus holds inputs of other kinds too; the two opening letters pick out the
            // bitmaps.
            if (!bytes.startsWith("BM")) continue;
            const QString path = folder.file(QStringLiteral("scan.bmp"));
            writeBytes(path, bytes);
            const auto decoded = guard([&] { return decoder.decode(path); });
            const QImage reference = test::qtBitmap(bytes);
            const std::string name = files.fileName().toStdString();
            if (decoded.ok()) {
                EXPECT_EQ(test::differenceFrom(decoded.value(), reference), "") << name;
                ++compared;
            } else if (!reference.isNull()) {
                // The two accepted reasons are matched by their wording: "incomplete" and "image
                // dimensions". Changing those messages in the decoder means changing them here as
                // well. Files that both readers refuse are not checked further.
                const QString why = decoded.error().description;
                EXPECT_TRUE(why.contains(QStringLiteral("不完整")) || why.contains(QStringLiteral("图像尺寸")))
                    << name << ": " << why.toStdString();
            }
        }
    }
    // Guards against passing without comparing anything, for example when the corpus folder is
    // empty or cannot be found.
    EXPECT_GE(compared, 10);
}

// The picture passes through Qt's JPEG writer, and the decoder's output must then equal
// TurboJPEG's exactly, with no allowance for rounding. The plane filled during decoding must equal
// the reference shrink of the finished image, for baseline and progressive files alike.
TEST(BallotDecoder, JpegsDecodeAsTurboJpegDecodesThemAndShrinkAsTheyArrive) {
    const struct {
        int width, height;
        bool colour, progressive;
        int quality;
    } cases[] = {{100, 80, false, false, 90},   {100, 80, true, false, 90},     {494, 700, true, false, 50},
                 {1241, 1754, false, false, 75}, {1241, 1754, true, true, 85}, {2480, 61, false, true, 92},
                 {333, 2000, true, false, 60}};
    std::mt19937 random(20261213);
    TempFolder folder;
    BallotDecoder decoder;
    for (const auto& c : cases) {
        QImage picture(c.width, c.height, QImage::Format_RGB32);
        for (int y = 0; y < c.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            // About a fifth of the 9 x 7 patches are noise and the rest a paper tone, and the
            // patches do not line up with JPEG's 8 x 8 blocks. The random top byte does not
            // matter, as this format ignores alpha.
            for (int x = 0; x < c.width; ++x)
                line[x] = (x / 9 + y / 7) % 5 == 0 ? static_cast<QRgb>(random()) : qRgb(240, 235, 230);
        }
        // A greyscale image makes the writer store a single component, which takes the decoder
        // down its grey path.
        if (!c.colour) picture = picture.convertToFormat(QImage::Format_Grayscale8);
        QByteArray bytes;
        {
            // The inner braces end the writer and the buffer before bytes is read.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(c.quality);
            writer.setProgressiveScanWrite(c.progressive);
            ASSERT_TRUE(writer.write(picture));
        }
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + (c.colour ? " colour" : " grey") +
                                 (c.progressive ? " progressive" : "");
        const QString path = folder.file(QStringLiteral("scan.jpg"));
        writeBytes(path, bytes);
        BluePlane plane, reference;
        const DecodedImage decoded = decoder.decode(path, &plane);
        EXPECT_EQ(test::differenceFrom(decoded, test::turboJpeg(bytes)), "") << name;
        shrinkToWorkingWidthReference(decoded, reference);
        EXPECT_EQ(plane.pixels, reference.pixels) << name;
    }
}

TEST(BallotDecoder, ReadsGreyAndColourJpegsByContent) {
    TempFolder folder;
    QImage colour(494, 20, QImage::Format_RGB32);
    colour.fill(qRgb(250, 250, 250));
    for (int y = 0; y < 20; ++y)
        for (int x = 99; x <= 101; ++x) colour.setPixel(x, y, qRgb(100, 0, 0));  // dark red ink: blue near 0
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    ASSERT_TRUE(colour.save(folder.file(QStringLiteral("colour.jpg")), "JPG", 95));
    ASSERT_TRUE(grey.save(folder.file(QStringLiteral("grey.JPG")), "JPG", 95));
    ASSERT_TRUE(colour.save(folder.file(QStringLiteral("jpeg-named.bmp")), "JPG", 95));  // mislabelled

    BallotDecoder decoder;
    for (const char* name : {"colour.jpg", "grey.JPG", "jpeg-named.bmp"}) {
        const DecodedImage image = decoder.decode(folder.file(QString::fromLatin1(name)));
        EXPECT_EQ(image.width, 494) << name;
        EXPECT_EQ(image.height, 20) << name;
        // Row, column and channel are found through stride, bytesPerPixel and blueOffset, so the
        // same line works for the grey and the colour image. Column 100 is the middle of the
        // three-pixel line, where JPEG's blurring at the edges matters least.
        const std::uint8_t blueOfLine = image.pixels[5 * image.stride + 100 * image.bytesPerPixel + image.blueOffset];
        const std::uint8_t blueOfPaper = image.pixels[5 * image.stride + 300 * image.bytesPerPixel + image.blueOffset];
        EXPECT_LT(blueOfLine, 128) << name;
        EXPECT_GT(blueOfPaper, 230) << name;
    }
    // Grey files stay at one byte a pixel and are not widened to three.
    EXPECT_EQ(decoder.decode(folder.file(QStringLiteral("grey.JPG"))).bytesPerPixel, 1);
    EXPECT_EQ(decoder.decode(folder.file(QStringLiteral("colour.jpg"))).bytesPerPixel, 3);
}

TEST(BallotDecoder, DamagedFilesAreInvalidPicturesNeverCrashes) {
    TempFolder folder;
    QImage picture(494, 300, QImage::Format_RGB32);
    picture.fill(qRgb(200, 200, 200));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "JPG", 90));
    }
    const QByteArray bmp = bmpBytes(494, 300, 24, false, {}, [](int, int) { return 0xC8C8C8u; });
    QByteArray hugeBmp = bmpBytes(4, 4, 24, false, {}, [](int, int) { return 0u; });
    // Offsets 18 and 22 are width and height. The header now promises about 10.8 GB of rows behind
    // a file of little more than a hundred bytes, so it has to be refused on its sizes.
    qToLittleEndian<qint32>(60000, hugeBmp.data() + 18);
    qToLittleEndian<qint32>(60000, hugeBmp.data() + 22);
    // A data offset pointing back into the header, with the last row cut off: the rows
    // follow the palette, so the file lacks one; it must not count as paper.
    std::vector<QRgb> greys(16);
    for (int i = 0; i < 16; ++i) greys[static_cast<std::size_t>(i)] = qRgb(i * 17, i * 17, i * 17);
    QByteArray offsetIntoHeader = bmpBytes(494, 300, 8, false, greys, [](int, int) { return 3u; });
    qToLittleEndian<qint32>(0, offsetIntoHeader.data() + 10);
    // Rows are 496 bytes here, so the cut falls inside the last stored row, which is the top row
    // of the picture.
    offsetIntoHeader.chop(50);
    QByteArray hugeJpeg = jpeg;
    const qsizetype sof = hugeJpeg.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    // After the two marker bytes of the frame header come a 2-byte length and 1 byte of precision,
    // so the height is at +5 and the width at +7, both big-endian.
    qToBigEndian<quint16>(60000, hugeJpeg.data() + sof + 5);
    qToBigEndian<quint16>(60000, hugeJpeg.data() + sof + 7);

    const struct {
        const char* name;
        QByteArray bytes;
        int number;
    } cases[] = {
        {"empty", QByteArray(), 481},
        {"text", "这不是图片", 481},
        {"truncated JPEG", jpeg.left(jpeg.size() / 2), 481},
        {"JPEG header only", jpeg.left(20), 481},
        {"truncated BMP", bmp.left(bmp.size() / 2), 481},
        {"BMP header only", bmp.left(30), 481},
        {"BMP with an offset into its header, cut short", offsetIntoHeader, 481},
        {"60000 x 60000 BMP header", hugeBmp, 481},
        {"60000 x 60000 JPEG header", hugeJpeg, 481},
    };
    BallotDecoder decoder;
    for (const auto& c : cases) {
        // Bitmaps and text are written under a .jpg name too, so the name gives no hint of what is
        // inside.
        const QString path = folder.file(QStringLiteral("damaged.jpg"));
        writeBytes(path, c.bytes);
        const auto decoded = guard([&] { return decoder.decode(path).width; });
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error().number, c.number) << c.name;
        EXPECT_TRUE(decoded.error().description.startsWith(QStringLiteral("无效图片"))) << c.name;
    }
    // A missing file is told apart from an unusable one: 53 instead of 481.
    EXPECT_EQ(guard([&] { return decoder.decode(folder.file(QStringLiteral("missing.jpg"))).width; }).error().number, 53);
    // The decoder still works after all that.
    writeBytes(folder.file(QStringLiteral("good.jpg")), jpeg);
    EXPECT_EQ(decoder.decode(folder.file(QStringLiteral("good.jpg"))).height, 300);
}

// Uses EXPECT because gtest's fatal assertions need a function that returns nothing. After a
// failed save the test goes on with whatever bytes were written.
QByteArray jpegOf(const QImage& image, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG", quality));
    return bytes;
}

// A picture with detail everywhere, so that its JPEG data runs to the last block.
QImage busyPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.scanLine(y)[x] = static_cast<uchar>(((x / 7 + y / 5) % 2) * 200 + x % 50);
    return picture;
}

// Stores the bytes as scan.jpg whatever they are, replacing the file of the call before, and
// returns the decoded height or the error. Bitmaps passed through here must therefore be
// recognised by their content.
Outcome<int> decodeBytes(BallotDecoder& decoder, const TempFolder& folder, const QByteArray& bytes) {
    const QString path = folder.file(QStringLiteral("scan.jpg"));
    writeBytes(path, bytes);
    return guard([&] { return decoder.decode(path).height; });
}

// A file counts if its data covers the whole picture, whatever its end looks like. With an end
// marker added the shortened file is properly closed, so the missing blocks alone give it away;
// stray bytes after a complete picture must not cause a refusal.
TEST(BallotDecoder, PixelsTheDecoderHadToInventAreNeverCounted) {
    const QByteArray jpeg = jpegOf(busyPicture(494, 300));
    ASSERT_TRUE(jpeg.endsWith("\xFF\xD9"));
    const QByteArray body = jpeg.left(jpeg.size() - 2);
    QByteArray taller = jpeg;  // the header claims more rows than the data holds
    const qsizetype sof = taller.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    // The header now promises 400 rows while the data still covers 300, so the last 100 would have
    // to be made up.
    qToBigEndian<quint16>(400, taller.data() + sof + 5);
    const struct {
        const char* what;
        QByteArray bytes;
        bool counted;
    } cases[] = {
        {"cut short and closed with an end marker", body.left(body.size() * 6 / 10) + "\xFF\xD9", false},
        {"cut short without an end marker", body.left(body.size() * 6 / 10), false},
        {"a header taller than the data", taller, false},
        {"stray bytes after the last block", body + QByteArray(3, '\0') + "\xFF\xD9", true},
        {"whole", jpeg, true},
    };
    TempFolder folder;
    BallotDecoder decoder;
    for (const auto& c : cases) {
        const auto decoded = decodeBytes(decoder, folder, c.bytes);
        EXPECT_EQ(decoded.ok(), c.counted) << c.what;
        if (!decoded.ok()) {
            EXPECT_EQ(decoded.error().messageText(), QStringLiteral("481无效图片（JPEG文件已损坏或不完整）")) << c.what;
        }
    }
}

TEST(BallotDecoder, KindsOfJpegItCannotUseSaySo) {
    // A CMYK JPEG, as prepress software writes it (made once with TurboJPEG's compressor).
    const QByteArray cmykBytes = test::readBytes(QStringLiteral(VOTAREL_TEST_DATA_DIR "/cmyk-32x32.jpg"));
    // Without this check an unreadable test file would fail further down as a wrong message,
    // hiding the real cause.
    ASSERT_FALSE(cmykBytes.isEmpty());
    // A 12-bit JPEG: the frame header says 12 bits a sample.
    QByteArray twelveBit = jpegOf(busyPicture(64, 64));
    // The byte at +4, after marker and length, is the precision. The data behind it is still
    // 8-bit, so the refusal has to come from the header.
    twelveBit[twelveBit.indexOf("\xFF\xC0") + 4] = 12;

    TempFolder folder;
    BallotDecoder decoder;
    const auto cmykDecoded = decodeBytes(decoder, folder, cmykBytes);
    ASSERT_FALSE(cmykDecoded.ok());
    EXPECT_EQ(cmykDecoded.error().messageText(), QStringLiteral("481无效图片（不支持CMYK颜色的JPEG图像，请用灰度或RGB彩色重新扫描）"));
    const auto twelveDecoded = decodeBytes(decoder, folder, twelveBit);
    ASSERT_FALSE(twelveDecoded.ok());
    EXPECT_EQ(twelveDecoded.error().messageText(),
              QStringLiteral("481无效图片（不支持这种JPEG图像（12位精度），请用8位灰度或彩色重新扫描）"));
}

// The limit is a height of 20 times the width, with the limit itself allowed: 100 x 2000 is read
// and 100 x 2001 is refused. The working image is what grows: 1 x 60000 would become 29,640,000
// rows of 494 bytes.
TEST(BallotDecoder, SliversAreRefusedBeforeAnyLargeAllocation) {
    // A 1 x 60000 RLE8 bitmap is a few hundred bytes; its working image would be 14 GB.
    QByteArray rle = bmpBytes(4, 4, 8, false, std::vector<QRgb>(256, qRgb(255, 255, 255)), [](int, int) { return 0u; });
    rle.resize(14 + 40 + 256 * 4);
    // The length is given because the first byte is 0 and would otherwise end the string. These
    // codes write no pixel at all, so getting the message about the shape shows that it is checked
    // before missing pixels are.
    rle.append("\x00\x01", 2);  // end of bitmap
    qToLittleEndian<qint32>(1, rle.data() + 18);
    qToLittleEndian<qint32>(60000, rle.data() + 22);
    qToLittleEndian<quint32>(1, rle.data() + 30);  // BI_RLE8
    const struct {
        const char* what;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"1 x 4000 JPEG", jpegOf(QImage(1, 4000, QImage::Format_Grayscale8)), true},
        {"1 x 60000 RLE bitmap", rle, true},
        {"4000 x 1 JPEG that EXIF turns upright", test::withExifOrientation(jpegOf(QImage(4000, 1, QImage::Format_Grayscale8)), 6),
         true},
        {"100 x 2001 JPEG", jpegOf(busyPicture(100, 2001)), true},
        {"100 x 2000 JPEG", jpegOf(busyPicture(100, 2000)), false},
    };
    TempFolder folder;
    BallotDecoder decoder;
    for (const auto& c : cases) {
        const auto decoded = decodeBytes(decoder, folder, c.bytes);
        EXPECT_EQ(!decoded.ok(), c.refused) << c.what;
        if (!decoded.ok()) {
            EXPECT_EQ(decoded.error().number, 481) << c.what;
            EXPECT_TRUE(decoded.error().description.contains(QStringLiteral("的高度超过宽度的20倍")))
                << c.what << decoded.error().description.toStdString();
        }
    }
}

// Covers all eight orientations on a picture that is not square, so one turned the wrong way round
// fails on its size before its pixels are compared.
TEST(BallotDecoder, TurnsJpegsUprightAsTheirExifOrientationSays) {
    // Qt's own reader, which applies the orientation independently, is the reference.
    const QByteArray stored = jpegOf(busyPicture(48, 80), 100);
    TempFolder folder;
    BallotDecoder decoder;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QByteArray bytes = test::withExifOrientation(stored, orientation);
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer, "jpeg");
        // Qt leaves this off by default, and without it the reference would come back as stored.
        reader.setAutoTransform(true);
        const QImage expected = reader.read().convertToFormat(QImage::Format_Grayscale8);
        ASSERT_FALSE(expected.isNull()) << orientation;
        // Checks the reference itself: orientations 5 to 8 swap width and height, so 48 x 80 must
        // come back 80 wide. If the EXIF data had not been read, the comparison below would prove
        // nothing.
        ASSERT_EQ(expected.width(), orientation >= 5 ? 80 : 48) << orientation;

        writeBytes(folder.file(QStringLiteral("turned.jpg")), bytes);
        const DecodedImage image = decoder.decode(folder.file(QStringLiteral("turned.jpg")));
        ASSERT_EQ(image.width, expected.width()) << orientation;
        ASSERT_EQ(image.height, expected.height()) << orientation;
        int worst = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                worst = std::max(worst, std::abs(image.pixels[y * image.stride + x] - expected.constScanLine(y)[x]));
        // Two grey levels of leeway for differences in decoding. The checks of the picture differ
        // by up to 200 levels, so a wrong turn or mirroring goes far beyond that.
        EXPECT_LE(worst, 2) << "orientation " << orientation;
    }
}

}  // namespace
}  // namespace votarel
