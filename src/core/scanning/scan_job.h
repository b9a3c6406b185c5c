#pragma once

// Scanning ballots into a picture folder: pages from a scanner session are written one by
// one as ballot0001.jpg upward (continuing after the highest number the folder holds), each
// under a temporary name and renamed when whole, so that a half-written page never looks
// like a ballot to a count that lists the folder.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

#include "core/base/runtime_error.h"
#include "core/scanning/scanner.h"

namespace votarel {

enum class PageFormat { Jpeg, Bitmap };

struct ScanRequest {
    QString folder;
    PageFormat format = PageFormat::Jpeg;
    int jpegQuality = 85;  // 1 to 100
};

struct ScanProgress {
    int pages = 0;              // written so far in this run
    double pagesPerMinute = 0;  // since the run started
    QString lastFile;           // the name of the page written last
};

struct ScanResult {
    enum class End { PaperDone, Cancelled, Failed };
    End end = End::PaperDone;
    QStringList written;  // file names, in feed order
    QString nextFile;     // the name the next page will take; empty when no number is left
    std::optional<RuntimeError> failure;
    ScannerTrouble trouble = ScannerTrouble::None;  // when the scanner was what failed
};

// The number after the highest "ballotN.jpg" or "ballotN.bmp" (any letter case) in folder;
// 1 when there is none. Past ballot999999999 no number is left: scanning refuses (58).
int nextBallotNumber(const QString& folder);
// "ballot0001.jpg": at least four digits, so that names sort in feed order.
QString ballotFileName(int number, PageFormat format);

// A page as a file: JPEG through libjpeg at the quality given, or an uncompressed bitmap
// (8-bit grey with a grey palette, or 24-bit colour); both record the page's resolution.
QByteArray encodePage(const QImage& page, PageFormat format, int jpegQuality);

// Scans until the paper runs out, the flag asks to stop (checked before each page, so the
// page being scanned is finished and kept) or something fails. Every page written before a
// failure stays; the failure's text says how many there are and which name comes next.
// progress is called after each page, on the calling thread.
ScanResult scanPages(ScannerSession& session, const ScanRequest& request, const std::atomic<bool>& stop,
                     const std::function<void(const ScanProgress&)>& progress);

// The message for a trouble met at a scanner (opening it or scanning a page).
RuntimeError scannerFailure(ScannerTrouble trouble, const QString& detail);

// What the user is told when a run ends early: the failure, how many pages were kept and
// which name comes next; after a jam, that scanning can go on from there.
QString scanEndText(const ScanResult& result);

}  // namespace votarel
