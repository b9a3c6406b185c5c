/*
 * Converts a PrintLayout to and from its one text line, and works out where the boxes of a project
 * lie on the page. printLine and parsePrintLine share the key names and separators, so a change to
 * one needs the same change in the other. ballotGeometry joins the template's offsets, which count
 * from the frame's right and bottom edges, with the layout's millimetres, and gives positions from
 * the page's top-left corner.
 */
#include "forms/print_layout.h"

#include <QRegularExpression>

#include "core/storage/project_file.h"

namespace votarel {

// The default layout gives
// “版式:page=210x297;frame=15,48;box=6;line=0.35;frameline=0.6;name=below;title=8”.
QString printLine(const PrintLayout& l) {
    return kPrintLinePrefix + QStringLiteral("page=%1x%2;frame=%3,%4;box=%5;line=%6;frameline=%7;name=%8;title=%9")
                                  .arg(l.pageWidth)
                                  .arg(l.pageHeight)
                                  .arg(l.frameLeft)
                                  .arg(l.frameTop)
                                  .arg(l.boxSize)
                                  .arg(l.lineWidth)
                                  .arg(l.frameLineWidth)
                                  .arg(l.namesBelow ? QStringLiteral("below") : QStringLiteral("left"))
                                  .arg(l.titleTop);
}

// Gives nothing both for a line of another kind and for a print line with an unknown key or a bad
// value. Keys that are absent keep the defaults of PrintLayout.
std::optional<PrintLayout> parsePrintLine(const QString& line) {
    if (!line.startsWith(kPrintLinePrefix)) return std::nullopt;
    PrintLayout layout;
    for (const QString& pair : line.mid(kPrintLinePrefix.size()).split(u';', Qt::SkipEmptyParts)) {
        const QString key = pair.section(u'=', 0, 0).trimmed();
        const QString value = pair.section(u'=', 1).trimmed();
        // An empty list stands for a bad number. The callers below test the exact count, so
        // “210x”, “-5” and a third number all refuse the line.
        const auto numbers = [&](QChar separator) {
            std::vector<double> out;
            for (const QString& part : value.split(separator)) {
                bool ok = false;
                const double number = part.toDouble(&ok);
                if (!ok || number < 0 || number > 2000) return std::vector<double>{};
                out.push_back(number);
            }
            return out;
        };
        if (key == u"page" || key == u"frame") {
            const auto pair2 = numbers(key == u"page" ? u'x' : u',');
            if (pair2.size() != 2) return std::nullopt;
            (key == u"page" ? layout.pageWidth : layout.frameLeft) = pair2[0];
            (key == u"page" ? layout.pageHeight : layout.frameTop) = pair2[1];
        } else if (key == u"name") {
            if (value != u"below" && value != u"left") return std::nullopt;
            layout.namesBelow = value == u"below";
        } else {
            const auto one = numbers(u',');
            if (one.size() != 1) return std::nullopt;
            if (key == u"box") layout.boxSize = one[0];
            else if (key == u"line") layout.lineWidth = one[0];
            else if (key == u"frameline") layout.frameLineWidth = one[0];
            else if (key == u"title") layout.titleTop = one[0];
            else return std::nullopt;
        }
    }
    return layout;
}

// The first print line that parses wins; a malformed one is passed over like any other line.
std::optional<PrintLayout> findPrintLayout(const QStringList& lines) {
    for (const QString& line : lines)
        if (auto layout = parsePrintLine(line)) return layout;
    return std::nullopt;
}

BallotGeometry ballotGeometry(const ProjectRecord& project, const PrintLayout& layout) {
    BallotGeometry g;
    g.page = QRectF(0, 0, layout.pageWidth, layout.pageHeight);
    g.frame = QRectF(layout.frameLeft, layout.frameTop, project.refWidth / kTemplateUnitsPerMm,
                     project.refHeight / kTemplateUnitsPerMm);
    const double right = g.frame.right(), bottom = g.frame.bottom();
    // Offsets run from the right edge, so the index is reversed to go from left to right. With the
    // frame's right edge at 195 mm, an offset of 1500 puts the column at 195 - 150 = 45 mm.
    for (long long c = 1; c <= project.colCount; ++c)
        g.columnCentres.push_back(right - project.colOffsets(project.colCount + 1 - c) / kTemplateUnitsPerMm);
    int slot = 0;
    // Rows go in twos, box A and then box B below it, so the walk counts on an even rowCount. With
    // 6 rows, r = 1 reads offsets 6 and 5, and r = 5 reads 2 and 1. It stops at maxPersons, even
    // in the middle of a row.
    for (long long r = 1; r <= project.rowCount && slot < project.maxPersons; r += 2) {
        const double yA = bottom - project.rowOffsets(project.rowCount + 1 - r) / kTemplateUnitsPerMm;
        const double yB = bottom - project.rowOffsets(project.rowCount - r) / kTemplateUnitsPerMm;
        g.pairTops.push_back(yA);
        for (long long c = 1; c <= project.colCount && slot < project.maxPersons; ++c) {
            // Slots are numbered without gaps, so a slot's place is at index slot - 1, which the
            // scan simulation relies on.
            ++slot;
            const double x = g.columnCentres[static_cast<std::size_t>(c - 1)];
            g.places.push_back({slot, static_cast<int>(c), static_cast<int>((r + 1) / 2), QPointF(x, yA), QPointF(x, yB)});
        }
    }
    return g;
}

}  // namespace votarel
