/*
 * Runs a caller's paint function on a PDF writer that fills a byte array in memory, with guard
 * turning a raised failure into the outcome.
 */
#include "report/pdf_output.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

namespace votarel {

Outcome<QByteArray> pdfBytes(const PdfSettings& settings, const std::function<void(QPagedPaintDevice&)>& paint) {
    return guard([&] {
        QByteArray bytes;
        QBuffer file(&bytes);
        file.open(QIODevice::WriteOnly);
        {
            // The inner scope destroys the writer, which completes the PDF, before the buffer
            // closes and the bytes are returned.
            QPdfWriter writer(&file);
            writer.setTitle(settings.title);
            writer.setCreator(QStringLiteral("Votarel"));
            writer.setPageLayout(settings.layout);
            writer.setResolution(settings.resolution);
            paint(writer);
        }
        file.close();
        return bytes;
    });
}

void beginPainting(QPainter& painter, QPaintDevice& device) {
    if (!painter.begin(&device)) raise(ErrorNumber::DeviceIo);
}

}  // namespace votarel
