/*
 * Draws the icon with vector shapes in a fixed 64-unit space that the painter's scale maps to the
 * wanted pixel size. The icon for windows is a set of such pictures, each painted afresh for its
 * size, not shrunk from a larger one.
 */
#include "ui/app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace votarel::ui {

QImage paintAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels; without this fill the corners outside the tile
    // would show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 16 the factor is 0.25, so the 4.5-unit tick comes out about 1.1 pixels thick.
    painter.scale(size / 64.0, size / 64.0);  // drawn on a 64-unit square

    // The tile.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x2f, 0x7d, 0xd1));
    tile.setColorAt(1, QColor(0x1c, 0x4f, 0x9c));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The ballot: a sheet with a box and lines of text.
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(15, 9, 34, 46), 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x1c, 0x4f, 0x9c), 2.2));
    painter.drawRect(QRectF(20, 16, 10, 10));
    painter.drawRect(QRectF(20, 33, 10, 10));
    painter.setPen(QPen(QColor(0x9a, 0xa8, 0xbb), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(34, 21), QPointF(44, 21));
    painter.drawLine(QPointF(34, 38), QPointF(44, 38));
    painter.drawLine(QPointF(20, 49), QPointF(44, 49));

    // The tick, larger than its box, as people mark ballots.
    QPainterPath tick;
    tick.moveTo(19, 20);
    tick.lineTo(25, 27);
    tick.lineTo(37, 8);
    painter.setPen(QPen(QColor(0xd9, 0x30, 0x25), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    return image;
}

QIcon appIcon() {
    QIcon icon;
    // QPixmap needs a running QGuiApplication, so this cannot be called before one exists.
    for (const int size : kAppIconSizes) icon.addPixmap(QPixmap::fromImage(paintAppIcon(size)));
    return icon;
}

}  // namespace votarel::ui
