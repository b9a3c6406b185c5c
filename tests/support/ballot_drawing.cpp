/*
 * Draws a synthetic ballot form and supplies the project that describes it, so a test can put
 * marks at known pixels and check what recognition reads. The frame constants and the two box
 * functions fix the geometry for both the blank form and the marks. The project's offsets and the
 * text lines hold matching literal numbers, so moving a box means changing them as well. A picture
 * starts as the blank form, takes its marks slot by slot, and can then be turned into an ink map.
 */
#include "support/ballot_drawing.h"

#include "core/recognition/ballot_image.h"

namespace votarel::test {

namespace {
constexpr int kLeft = 20, kRight = 474, kTop = 30, kBottom = 670;
constexpr int kHalfBox = 7;
}  // namespace

ProjectRecord drawnFormProject() {
    ProjectRecord project;
    // ink threshold, margins, sensitivity, unused, assumed border, half window, line test, overshoot
    project.recogParams = RecognitionParameters::fromFileOrder({128, 5, 5, 10, 0, 8, 4, 6, 5});
    project.maxPersons = 4;
    project.colCount = 2;
    project.rowCount = 4;
    project.refHeight = kBottom - kTop;
    project.refWidth = kRight - kLeft;
    // The offsets keep a fixed distance to the box centres: column 1 is 20 + 100 + 54 = 174, row 1
    // is 30 + 100 + 100 = 230. Odd rows belong to box A, even rows to box B.
    project.colOffsets = IndexedArray<std::int16_t>::withUpperBound(2);
    project.colOffsets(1) = 100;
    project.colOffsets(2) = 300;
    project.rowOffsets = IndexedArray<std::int16_t>::withUpperBound(4);
    project.rowOffsets(1) = 100;
    project.rowOffsets(2) = 140;
    project.rowOffsets(3) = 400;
    project.rowOffsets(4) = 440;
    project.formCategory = QStringLiteral("测试选票");
    project.projectName = QStringLiteral("测试");
    project.candidateCount = 3;
    project.electCount = 2;
    project.candidateNames = IndexedArray<QString>::withUpperBound(3);
    project.candidateNames(1) = QStringLiteral("张三");
    project.candidateNames(2) = QStringLiteral("李四");
    project.candidateNames(3) = QStringLiteral("王五");
    project.headerLines = IndexedArray<QString>::withUpperBound(1);
    project.headerLines(1) = QStringLiteral("姓名||赞成|反对|弃权|废票");
    project.headerLineCount = 1;
    project.logFileName = QStringLiteral("测试-log.txt");
    project.resultXlsName = QStringLiteral("测试统计结果.xls");
    return project;
}

QStringList drawnFormProjectLines() {
    // Must stay in step with drawnFormProject(): 640 is 670 - 30 and 454 is 474 - 20.
    return {kVersionTag,         QStringLiteral("128^5^5^10^0^8^4^6^5"), QStringLiteral("4^2^4^640^454^3^1^1"),
            QStringLiteral("100^300"), QStringLiteral("100^140^400^440"),  QStringLiteral("测试选票"),
            QStringLiteral("测试"),    QStringLiteral("3^2^张三^李四^王五"), QStringLiteral("姓名||赞成|反对|弃权|废票")};
}

// Odd slots stand in the left column, slots 1 and 2 in the upper half, so slot 3 is at (174, 530).
// The range is not checked: slot 5 would land on slot 3.
Point boxA(int slot) { return {(slot % 2 == 1) ? 174 : 374, slot <= 2 ? 230 : 530}; }
Point boxB(int slot) { return {boxA(slot).x, boxA(slot).y + 40}; }

// QImage counts pixels from 0, hence the - 1: (20, 30) paints pixel (19, 29). Nothing is clipped,
// so the rectangle must lie within the image.
void fillRect(QImage& image, int x, int y, int width, int height, QRgb colour) {
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) image.setPixel(column - 1, row - 1, colour);
}

QImage blankForm() {
    QImage image(kWorkingWidth, 700, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    fillRect(image, kLeft, kTop, kRight - kLeft + 1, 2);         // top line
    fillRect(image, kLeft, kBottom - 1, kRight - kLeft + 1, 2);  // bottom line
    fillRect(image, kLeft, kTop, 2, kBottom - kTop + 1);         // left line
    fillRect(image, kRight - 1, kTop, 2, kBottom - kTop + 1);    // right line
    for (int slot = 1; slot <= 4; ++slot) {
        for (const Point centre : {boxA(slot), boxB(slot)}) {
            // A centre at x 174 gives an outline from 167 to 181.
            const int x0 = centre.x - kHalfBox, y0 = centre.y - kHalfBox, side = 2 * kHalfBox + 1;
            fillRect(image, x0, y0, side, 1);
            fillRect(image, x0, y0 + side - 1, side, 1);
            fillRect(image, x0, y0, 1, side);
            fillRect(image, x0 + side - 1, y0, 1, side);
        }
    }
    return image;
}

QImage withSerial(QImage image, int serial) {
    const int y = image.height() - 1;
    // Bit 0 goes to the rightmost pixel, so serial 5 changes the last and the third from last.
    // Serials that differ only above bit 15 give the same picture.
    for (int bit = 0; bit < 16 && bit < image.width(); ++bit)
        if ((serial >> bit) & 1) image.setPixel(image.width() - 1 - bit, y, qRgb(250, 250, 250));
    return image;
}

QImage drawBallot(const std::vector<SlotMarks>& marks) {
    QImage image = blankForm();
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const int slot = static_cast<int>(i) + 1;
        // A 4 x 4 blot: 16 ink pixels, no line for the border search.
        if (marks[i].a) fillRect(image, boxA(slot).x - 2, boxA(slot).y - 2, 4, 4);
        if (marks[i].b) fillRect(image, boxB(slot).x - 2, boxB(slot).y - 2, 4, 4);
        // For slot 1 the stroke covers y 280 to 299, clear of box B, whose outline ends at 277.
        if (marks[i].handwriting) fillRect(image, boxA(slot).x, boxA(slot).y + 50, 1, 20);
    }
    return image;
}

InkMap inkMapOf(const QImage& image, int threshold) {
    BluePlane plane;
    plane.width = image.width();
    plane.height = image.height();
    // Rows are appended top to bottom without padding, so pixel (x, y) is at y * width + x.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) plane.pixels.push_back(static_cast<std::uint8_t>(qBlue(image.pixel(x, y))));
    return InkMap(plane, threshold);
}

}  // namespace votarel::test
