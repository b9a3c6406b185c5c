#pragma once

// Ballots drawn in code on a 494-pixel-wide working image, so recognition can be tested
// pixel for pixel without scans.
//
// All coordinates are 1-based, as the ink map counts them. The form: a 2-pixel frame with outer edges x 20 and 474, y 30 and 670 (454 x 640, so one
// template unit is one pixel); two columns at x 174 and 374; row pairs with box A at y 230
// and 530 and box B 40 pixels below; boxes are 15 x 15 outlines centred on those points.
// Slots 1 to 3 are named candidates, slot 4 is a write-in slot.

#include <QImage>
#include <array>
#include <vector>

#include "core/recognition/ink_map.h"
#include "core/storage/project_file.h"

namespace votarel::test {

struct SlotMarks {
    bool a = false;            // a mark in box A ("赞成")
    bool b = false;            // a mark in box B ("反对")
    bool handwriting = false;  // a stroke in the write-in strip below box A
};

struct Point {
    int x, y;
};

// The project of the drawn form: 3 candidates, 2 to elect, 4 slots.
ProjectRecord drawnFormProject();

// The drawn form's project as the plain lines of a project file.
QStringList drawnFormProjectLines();

// Centres of box A and box B of slot s (1..4).
Point boxA(int slot);
Point boxB(int slot);

// A white 494 x 700 image with the frame and the empty boxes.
QImage blankForm();
// The form with marks; slots beyond marks.size() stay empty.
QImage drawBallot(const std::vector<SlotMarks>& marks);

// The same picture with a serial number written in near-white pixels along its bottom row,
// which no reading sees as ink: two sheets a voter marked alike are still two scans, and a
// count takes files of the same bytes for copies of one scan.
QImage withSerial(QImage image, int serial);

// Paints a rectangle whose top-left pixel is (x, y) in 1-based working coordinates, as the
// ink map counts them.
void fillRect(QImage& image, int x, int y, int width, int height, QRgb colour = qRgb(0, 0, 0));

// The ink map of a 494-wide image, blue component against threshold.
InkMap inkMapOf(const QImage& image, int threshold = 128);

}  // namespace votarel::test
