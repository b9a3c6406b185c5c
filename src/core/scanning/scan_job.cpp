/*
 * Runs a scan into a folder of numbered ballot files and words its outcome for the user. scanPages
 * drives it: nextBallotNumber picks the starting number, then each turn of the loop reserves a
 * file, asks the session for one page, encodes it as JPEG or bitmap and commits it under a number
 * no other file has. Errors raised while reserving or saving are caught by guard and end up in the
 * result's failure, as scanner troubles do through scannerFailure. Each return from the loop
 * finishes the session first. scanEndText then turns the result into a message.
 */
#include "core/scanning/scan_job.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include "core/storage/output_file.h"

namespace votarel {

namespace {

// Numbers past this are not ours (and would overflow the next one).
constexpr qint64 kLargestBallotNumber = 999'999'999;

const QRegularExpression& ballotNamePattern() {
    static const QRegularExpression pattern(QStringLiteral("^ballot([0-9]{1,9})\\.(jpg|bmp)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Brings a page to one of the two layouts the encoders read: one grey byte or three bytes in red,
// green, blue order. A page in another format whose pixels are all grey becomes Grayscale8, which
// makes its file smaller. A null page stays null, for encodePage to refuse.
QImage pageFor(const QImage& page) {
    if (page.format() == QImage::Format_Grayscale8 || page.format() == QImage::Format_RGB888) return page;
    return page.convertToFormat(page.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
}

// An inch is 0.0254 m. Rounding matters because Qt keeps whole dots per metre: 300 dpi is stored
// as 11811, which comes back as 299.9994 and would be cut to 299.
int dotsPerInch(const QImage& page) {
    return static_cast<int>(std::lround(page.dotsPerMeterX() * 0.0254));
}

// The manager must stay the first member: libjpeg hands back only a pointer to it, which
// error_exit casts to the whole struct to reach the jump buffer.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Needs a page from pageFor: a format other than Grayscale8 is taken to be three bytes a pixel.
QByteArray encodeJpeg(const QImage& page, int quality) {
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    // The library's own error_exit ends the process, and it must not return to the caller, so this
    // one jumps out instead.
    errors.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&info);
    // Errors in the calls below land here and are raised as OutOfMemory, whatever libjpeg's
    // reason. The jump runs no destructors, so keep objects that need one out of the stretch
    // between here and the last libjpeg call.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        raise(ErrorNumber::OutOfMemory);
    }
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(page.width());
    info.image_height = static_cast<JDIMENSION>(page.height());
    const bool grey = page.format() == QImage::Format_Grayscale8;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that must be set before; it also resets the quality tables and the
    // density, so those must be set after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    info.density_unit = 1;  // dots per inch
    // The density fields have 16 bits, and a page without a resolution would give 0, which is
    // raised to 1.
    info.X_density = info.Y_density = static_cast<UINT16>(std::clamp(dotsPerInch(page), 1, 65535));
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself. The const_cast is only for its
    // signature; the row is read, not written.
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(page.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer from jpeg_mem_dest is the caller's to free, once its bytes are copied; its size
    // is final only after jpeg_finish_compress.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

void putLittle32(char* at, quint32 value) { qToLittleEndian(value, at); }
void putLittle16(char* at, quint16 value) { qToLittleEndian(value, at); }

// Lays out the file header (14 bytes), the info header (40), a palette for grey pages only, then
// the rows. Pixels thus start at byte 54 in colour and at 54 + 1024 = 1078 in grey.
QByteArray encodeBitmap(const QImage& page) {
    const bool grey = page.format() == QImage::Format_Grayscale8;
    const int width = page.width();
    const int height = page.height();
    // Bitmap rows are padded to a multiple of four bytes: 10 colour pixels take 30 bytes, stored
    // as 32.
    const qint64 rowBytes = (static_cast<qint64>(width) * (grey ? 1 : 3) + 3) / 4 * 4;
    const qint64 paletteBytes = grey ? 256 * 4 : 0;
    const qint64 offset = 14 + 40 + paletteBytes;
    const qint64 total = offset + rowBytes * height;
    // Checked before anything is allocated; it also keeps the casts to 32-bit header fields below
    // from losing bits.
    if (total > 0x7fffffff) raise(ErrorNumber::Overflow);
    // The zeros matter: header fields not written below, such as compression (0 means none), the
    // fourth byte of palette entries and the row padding all rely on them.
    QByteArray bytes(static_cast<qsizetype>(total), '\0');
    char* b = bytes.data();
    b[0] = 'B';
    b[1] = 'M';
    putLittle32(b + 2, static_cast<quint32>(total));
    putLittle32(b + 10, static_cast<quint32>(offset));
    putLittle32(b + 14, 40);
    putLittle32(b + 18, static_cast<quint32>(width));
    putLittle32(b + 22, static_cast<quint32>(height));  // bottom-up, as scanners write them
    putLittle16(b + 26, 1);
    putLittle16(b + 28, grey ? 8 : 24);
    putLittle32(b + 34, static_cast<quint32>(rowBytes * height));
    putLittle32(b + 38, static_cast<quint32>(page.dotsPerMeterX()));
    putLittle32(b + 42, static_cast<quint32>(page.dotsPerMeterY()));
    if (grey) {
        putLittle32(b + 46, 256);
        // Entry i is the grey of value i, so the page's grey bytes serve directly as palette
        // indexes.
        for (int i = 0; i < 256; ++i) {
            char* entry = b + 54 + 4 * i;
            entry[0] = entry[1] = entry[2] = static_cast<char>(i);
        }
    }
    for (int y = 0; y < height; ++y) {
        const uchar* from = page.constScanLine(y);
        // The page's top row goes last: with three rows, y = 0 lands in slot 2.
        char* to = b + offset + rowBytes * (height - 1 - y);
        if (grey) {
            std::memcpy(to, from, static_cast<size_t>(width));
        } else {
            for (int x = 0; x < width; ++x) {  // RGB to the format's BGR
                to[3 * x] = static_cast<char>(from[3 * x + 2]);
                to[3 * x + 1] = static_cast<char>(from[3 * x + 1]);
                to[3 * x + 2] = static_cast<char>(from[3 * x]);
            }
        }
    }
    return bytes;
}

// Both extensions are checked, so a number is used once whichever format a run writes.
bool numberTaken(const QDir& folder, int number) {
    return QFileInfo::exists(folder.filePath(ballotFileName(number, PageFormat::Jpeg))) ||
           QFileInfo::exists(folder.filePath(ballotFileName(number, PageFormat::Bitmap)));
}

// The first number from number on that no file of the folder has; past the last number
// there is none, and the folder must not take another page.
int freeNumberFrom(const QDir& folder, int number) {
    while (number <= kLargestBallotNumber && numberTaken(folder, number)) ++number;
    if (number > kLargestBallotNumber)
        raise(ErrorNumber::FileAlreadyExists,
              QStringLiteral("图片文件夹中的选票编号已经用到ballot%1，不能再保存新的页面，请换一个文件夹扫描")
                  .arg(kLargestBallotNumber));
    return number;
}

}  // namespace

// One past the highest number, not the first gap: files 1 and 5 give 6, and an empty folder gives
// 1. Hidden and system files count too, since they occupy their names as well.
int nextBallotNumber(const QString& folder) {
    qint64 highest = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = ballotNamePattern().match(name);
        if (match.hasMatch()) highest = std::max(highest, match.captured(1).toLongLong());
    }
    // After the last number there is none: the run says so before the first sheet moves.
    return static_cast<int>(std::min(highest, kLargestBallotNumber) + 1);
}

// Pads to at least four digits and lets longer numbers grow: 7 gives ballot0007, 12345 gives
// ballot12345.
QString ballotFileName(int number, PageFormat format) {
    return QStringLiteral("ballot%1.%2")
        .arg(number, 4, 10, QLatin1Char('0'))
        .arg(format == PageFormat::Jpeg ? QStringLiteral("jpg") : QStringLiteral("bmp"));
}

// The quality is used for JPEG only, where encodeJpeg clamps it to 1 to 100.
QByteArray encodePage(const QImage& page, PageFormat format, int jpegQuality) {
    const QImage ready = pageFor(page);
    if (ready.isNull()) raise(ErrorNumber::InvalidPicture);
    return format == PageFormat::Jpeg ? encodeJpeg(ready, jpegQuality) : encodeBitmap(ready);
}

// Troubles at the device itself become DeviceIo; a scanner that is busy, gone, without a feeder or
// refusing becomes DeviceUnavailable. The detail is used only in the refusal text.
RuntimeError scannerFailure(ScannerTrouble trouble, const QString& detail) {
    const auto io = [](const QString& text) { return RuntimeError::of(ErrorNumber::DeviceIo, text); };
    const auto unavailable = [](const QString& text) { return RuntimeError::of(ErrorNumber::DeviceUnavailable, text); };
    switch (trouble) {
        case ScannerTrouble::Jammed: return io(QStringLiteral("扫描仪卡纸"));
        case ScannerTrouble::NoPaper: return io(QStringLiteral("没有放纸：扫描仪的送纸器里没有选票"));
        case ScannerTrouble::CoverOpen: return io(QStringLiteral("扫描仪的盖子开着，请盖好后再扫描"));
        case ScannerTrouble::IoError: return io(QStringLiteral("扫描仪读写出错，请检查连接线和电源"));
        case ScannerTrouble::Busy: return unavailable(QStringLiteral("扫描仪正忙，可能正被其他程序使用"));
        case ScannerTrouble::Gone: return unavailable(QStringLiteral("找不到扫描仪，可能已断开或关闭"));
        case ScannerTrouble::NoFeeder: return unavailable(QStringLiteral("这台扫描仪没有送纸器，请把选票放在玻璃板上并选择“平板”"));
        // None shares this ending, so a failed read that names no trouble still gets a message.
        case ScannerTrouble::Refused:
        case ScannerTrouble::None: break;
    }
    return unavailable(detail.isEmpty() ? QStringLiteral("扫描仪拒绝了这次扫描")
                                        : QStringLiteral("扫描仪拒绝了这次扫描（%1）").arg(detail));
}

// Stopping is looked at once a page, before the next sheet is asked for, so a page already being
// read is still saved. The pages written before a failure or a cancel stay in the folder and in
// the result.
ScanResult scanPages(ScannerSession& session, const ScanRequest& request, const std::atomic<bool>& stop,
                     const std::function<void(const ScanProgress&)>& progress) {
    const QDir folder(request.folder);
    ScanResult result;
    int number = nextBallotNumber(request.folder);
    // No name is said for the next page when the numbers are used up.
    const auto nameOf = [&](int n) { return n <= kLargestBallotNumber ? ballotFileName(n, request.format) : QString(); };
    result.nextFile = nameOf(number);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (stop.load()) {
            session.finish();
            result.end = ScanResult::End::Cancelled;
            return result;
        }
        // The page's file is made before the sheet moves: a folder that cannot take it stops
        // the run with the sheet still in the feeder. Unused, it is removed. Another program
        // may have put a ballot under the next name meanwhile.
        std::optional<OutputFile> file;
        // An error raised inside becomes a Status here instead of leaving the function, so the
        // session can still be finished.
        const Status ready = guard([&] {
            number = freeNumberFrom(folder, number);
            result.nextFile = ballotFileName(number, request.format);
            file.emplace(folder.filePath(result.nextFile));
        });
        if (!ready) {
            session.finish();
            result.end = ScanResult::End::Failed;
            result.failure = ready.error();
            return result;
        }
        PageRead read = session.nextPage();
        if (read.kind == PageRead::Kind::NoMorePages) {
            session.finish();
            result.end = ScanResult::End::PaperDone;
            return result;
        }
        if (read.kind == PageRead::Kind::Failed) {
            session.finish();
            result.end = ScanResult::End::Failed;
            result.failure = scannerFailure(read.trouble, read.detail);
            // Kept beside the failure because scanEndText gives different advice for a jam.
            result.trouble = read.trouble;
            return result;
        }
        const Status saved = guard([&] {
            file->write(encodePage(read.page, request.format, request.jpegQuality));
            // A page never takes the place of another: a scanner writing into the same
            // folder may have taken this name since it was checked, so the page goes under
            // the next free one.
            while (!file->commitAsNewFile()) {
                number = freeNumberFrom(folder, number + 1);
                file->retarget(folder.filePath(ballotFileName(number, request.format)));
            }
        });
        // Ends the OutputFile before the session is finished or progress is called, whether or not
        // the page was saved.
        file.reset();
        if (!saved) {
            session.finish();
            result.end = ScanResult::End::Failed;
            result.failure = saved.error();
            return result;
        }
        const QString name = ballotFileName(number, request.format);
        result.written.append(name);
        // Moves past the number actually used, which may be higher than the one reserved if the
        // name was taken meanwhile.
        result.nextFile = nameOf(++number);
        if (progress) {
            // The rate is the average since the run began, not the speed of the last page: 30
            // pages in 90 seconds give 20 a minute. A zero duration gives 0 rather than a division
            // by zero.
            const double minutes =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60.0;
            const int pages = static_cast<int>(result.written.size());
            progress({pages, minutes > 0 ? pages / minutes : 0.0, name});
        }
    }
}

// Joins the outcome, what was kept and, except after a complete run, the next file's name. That
// last part is left out when nextFile is empty because the numbers are used up.
QString scanEndText(const ScanResult& result) {
    const qsizetype pages = result.written.size();
    const QString kept = pages == 0 ? QStringLiteral("没有保存任何页面")
                         : pages == 1
                             ? QStringLiteral("已保存1张（%1）").arg(result.written.first())
                             : QStringLiteral("已保存%1张（%2至%3）").arg(pages).arg(result.written.first(), result.written.last());
    const QString next = result.nextFile.isEmpty() ? QString() : QStringLiteral("；下一张将保存为") + result.nextFile;
    switch (result.end) {
        case ScanResult::End::PaperDone: return QStringLiteral("扫描完成，") + kept;
        case ScanResult::End::Cancelled: return QStringLiteral("扫描已取消，") + kept + next;
        case ScanResult::End::Failed: break;
    }
    // Only a failed run gets here; the advice added below depends on whether paper has to be taken
    // out first.
    QString text = result.failure ? result.failure->messageText() : QString();
    text += u'。' + kept + next;
    if (result.trouble == ScannerTrouble::Jammed)
        text += QStringLiteral("。请取出卡住的纸张，把这张和后面还没有扫描的选票放回送纸器，再次扫描就从这里继续");
    else
        text += QStringLiteral("。排除问题后再次扫描，会从这里接着编号");
    return text;
}

}  // namespace votarel
