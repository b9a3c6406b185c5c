#pragma once

// The one place a PDF is set up: its title, creator, page layout and resolution. The PDF
// is painted into memory; callers write it through the system's safe writer.

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <functional>

#include "core/base/runtime_error.h"

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;

namespace votarel {

struct PdfSettings {
    QString title;
    QPageLayout layout;
    int resolution = 600;  // dots per inch of the painter's units
};

// The PDF of everything `paint` puts on the device it is given (newPage() starts a page).
// A failure raised inside comes back as the outcome's error.
Outcome<QByteArray> pdfBytes(const PdfSettings& settings, const std::function<void(QPagedPaintDevice&)>& paint);

// Begins a painter on a device, raising a device I/O failure (57) when it cannot.
void beginPainting(QPainter& painter, QPaintDevice& device);

}  // namespace votarel
