/*
 * Drives scanners through the SANE C library and turns what they send into QImage pages.
 * SaneScanners starts the library on first use, and open() sets source, mode, depth and resolution
 * before the caller's own options, then hands out a session that owns the handle. Each nextPage()
 * starts a scan, reads its frames to the last one and assembles the picture; a result other than a
 * page also ends the scan. The shared lock covers starting, listing, opening, closing and leaving
 * SANE, while option and reading calls on an open handle run without it.
 */
#include "scanner/sane_scanners.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <vector>

namespace votarel {

namespace {

// SANE keeps process-wide state; calls that reach it from different threads take turns.
std::mutex& saneLock() {
    // A local static is built on first use, and the language makes that first use thread-safe.
    static std::mutex lock;
    return lock;
}

// Pages larger than this are not ballots; refusing them keeps a confused device from taking
// all memory.
constexpr qint64 kLargestPageBytes = qint64{1} << 30;
// The limit on a side also keeps index sums in int: three samples for 40000 pixels are 120000, and
// twice that for 16-bit data still fits.
constexpr int kLargestSide = 40000;

// Statuses without a case become Refused, and detailOf() then carries the explanation. NoPaper
// matters beyond the message, because nextPage() reads it as the end of a feeder batch.
ScannerTrouble troubleOf(SANE_Status status) {
    switch (status) {
        case SANE_STATUS_JAMMED: return ScannerTrouble::Jammed;
        case SANE_STATUS_NO_DOCS: return ScannerTrouble::NoPaper;
        case SANE_STATUS_COVER_OPEN: return ScannerTrouble::CoverOpen;
        case SANE_STATUS_DEVICE_BUSY: return ScannerTrouble::Busy;
        case SANE_STATUS_IO_ERROR: return ScannerTrouble::IoError;
        default: return ScannerTrouble::Refused;
    }
}

QString detailOf(SANE_Status status) {
    switch (status) {
        case SANE_STATUS_ACCESS_DENIED: return QStringLiteral("没有使用扫描仪的权限");
        case SANE_STATUS_NO_MEM: return QStringLiteral("扫描仪内存不足");
        case SANE_STATUS_UNSUPPORTED: return QStringLiteral("扫描仪不支持这项操作");
        case SANE_STATUS_INVAL: return QStringLiteral("扫描仪不接受这些设置");
        default: return QString::fromLocal8Bit(sane_strstatus(status));
    }
}

PageRead failedWith(SANE_Status status) { return PageRead::failed(troubleOf(status), detailOf(status)); }

// Owns an open handle until the destructor closes it. A scan counts as running from a successful
// sane_start until finish(), also between two pages of a feeder.
class SaneSession final : public ScannerSession {
public:
    SaneSession(SANE_Handle handle, bool feeder, int requestedDpi)
        : handle_(handle), feeder_(feeder), dotsPerInch_(requestedDpi) {}
    ~SaneSession() override {
        // A session dropped in the middle of a batch still has its scan open, which has to end
        // before the handle is closed.
        if (scanning_) sane_cancel(handle_);
        const std::lock_guard<std::mutex> locked(saneLock());
        sane_close(handle_);
    }

    PageRead nextPage() override {
        // Another scan from the glass would deliver the same sheet again. Only delivered pages
        // count, so a failed first attempt can be repeated.
        if (!feeder_ && pages_ > 0) return PageRead::end();
        PageRead read = scanPage();
        if (read.kind == PageRead::Kind::Page) {
            // An empty feeder is a failure before the first page and the normal end after it,
            // which is why the count goes up before the next call can ask.
            ++pages_;
        } else if (read.kind == PageRead::Kind::Failed && read.trouble == ScannerTrouble::NoPaper && pages_ > 0) {
            read = PageRead::end();  // the feeder has run empty
        }
        // A good page leaves the scan open, because the next sane_start carries on with the same
        // batch. An end or a failure cancels it.
        if (read.kind != PageRead::Kind::Page) finish();
        return read;
    }

    // A feeder gives pages until it runs empty; anything else gives one.
    void setFeeder(bool feeder) { feeder_ = feeder; }

    void finish() override {
        // Without a running scan there is nothing to cancel, so repeated calls do no more.
        if (!scanning_) return;
        sane_cancel(handle_);
        scanning_ = false;
    }

    // Finds an option by name; -1 when the device has none or it is inactive.
    int optionIndex(const char* name) const {
        SANE_Int count = 0;
        // Option 0 of a SANE device holds the number of options, itself included. A count of 5
        // therefore means usable indexes 1 to 4.
        if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
        for (SANE_Int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle_, i);
            if (option && option->name && std::strcmp(option->name, name) == 0 &&
                SANE_OPTION_IS_ACTIVE(option->cap) && SANE_OPTION_IS_SETTABLE(option->cap))
                return i;
        }
        return -1;
    }

    // Converts the text to the option's own type and sends it. The index is looked up afresh on
    // each call, because setting one option may switch others on or off. False means no such
    // option, a value that does not convert or fit, or a refusal by the device.
    bool set(const QString& name, const QString& value) {
        const int index = optionIndex(name.toUtf8().constData());
        if (index < 0) return false;
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle_, index);
        SANE_Int info = 0;
        switch (option->type) {
            case SANE_TYPE_BOOL: {
                const QString v = value.trimmed().toLower();
                // Any other text, the empty one included, switches the option off.
                SANE_Bool flag = v == u"yes" || v == u"true" || v == u"1" ? SANE_TRUE : SANE_FALSE;
                return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, &flag, &info) == SANE_STATUS_GOOD;
            }
            case SANE_TYPE_INT:
            case SANE_TYPE_FIXED: {
                bool ok = false;
                const double wanted = value.toDouble(&ok);
                if (!ok || option->size < static_cast<SANE_Int>(sizeof(SANE_Word))) return false;
                // A numeric option may be an array: a size of 8 bytes holds two words, and each
                // gets the same value.
                std::vector<SANE_Word> words(static_cast<size_t>(option->size) / sizeof(SANE_Word));
                const SANE_Word word = nearestAllowed(option, wanted);
                std::fill(words.begin(), words.end(), word);
                return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, words.data(), &info) ==
                       SANE_STATUS_GOOD;
            }
            case SANE_TYPE_STRING: {
                QByteArray text = value.toUtf8();
                // A match that differs only in case is replaced by the device's own spelling. A
                // value not in the list goes out as written, for the device to judge.
                if (option->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
                    for (const SANE_String_Const* entry = option->constraint.string_list; *entry; ++entry)
                        if (QString::fromUtf8(*entry).compare(value, Qt::CaseInsensitive) == 0) text = *entry;
                }
                // The size counts the closing zero byte, so an option of size 6 takes at most five
                // bytes of UTF-8. The buffer has the full size, as the device may write the value
                // it settled on back into it.
                if (text.size() >= option->size) return false;
                std::vector<char> buffer(static_cast<size_t>(option->size), '\0');
                std::memcpy(buffer.data(), text.constData(), static_cast<size_t>(text.size()));
                return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, buffer.data(), &info) ==
                       SANE_STATUS_GOOD;
            }
            case SANE_TYPE_BUTTON:
                // A button is pressed by setting it and carries no value, so the given text is not
                // looked at.
                return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, nullptr, &info) == SANE_STATUS_GOOD;
            case SANE_TYPE_GROUP: break;
        }
        return false;
    }

    // The entries of a string-list option, empty when there is no such option.
    QStringList choices(const char* name) const {
        QStringList list;
        const int index = optionIndex(name);
        if (index < 0) return list;
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle_, index);
        // The constraint is a union, so its string list may be read only after the type of
        // constraint has been checked.
        if (option->type != SANE_TYPE_STRING || option->constraint_type != SANE_CONSTRAINT_STRING_LIST) return list;
        for (const SANE_String_Const* entry = option->constraint.string_list; *entry; ++entry)
            list.append(QString::fromUtf8(*entry));
        return list;
    }

    // The resolution the device will really scan at, when it says.
    void readResolution() {
        const int index = optionIndex(SANE_NAME_SCAN_RESOLUTION);
        if (index < 0) return;
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle_, index);
        // The device writes as many bytes as the option's size, so only an option of exactly one
        // word may be read into `word`. Each early return here keeps the resolution known so far,
        // at first the requested one.
        if (option->size != static_cast<SANE_Int>(sizeof(SANE_Word))) return;
        SANE_Word word = 0;
        if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD) return;
        // Fixed-point words count in steps of 1/65536, so 300 dpi arrives as 19660800 and has to
        // be converted.
        const double dpi = option->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
        if (dpi >= 1 && dpi <= 100000) dotsPerInch_ = static_cast<int>(std::lround(dpi));
    }

private:
    static SANE_Word toWord(const SANE_Option_Descriptor* option, double value) {
        // SANE_FIX multiplies by 65536; 32767 still fits the 32-bit word and 32768 would overflow
        // it.
        if (option->type == SANE_TYPE_FIXED) return SANE_FIX(std::clamp(value, -32767.0, 32767.0));
        return static_cast<SANE_Word>(std::llround(std::clamp(value, -2147483647.0, 2147483647.0)));
    }
    static double fromWord(const SANE_Option_Descriptor* option, SANE_Word word) {
        return option->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
    }
    // Moves a wished number to one the device declares it accepts, by its list or its range. With
    // neither, the number is only converted.
    static SANE_Word nearestAllowed(const SANE_Option_Descriptor* option, double wanted) {
        if (option->constraint_type == SANE_CONSTRAINT_WORD_LIST && option->constraint.word_list[0] > 0) {
            const SANE_Word* list = option->constraint.word_list;
            // Element 0 is the count, so the entries start at 1. The strict comparison keeps the
            // earlier of two equally near entries: 250 with 200 and 300 listed in that order gives
            // 200.
            SANE_Word best = list[1];
            for (SANE_Word i = 1; i <= list[0]; ++i)
                if (std::abs(fromWord(option, list[i]) - wanted) < std::abs(fromWord(option, best) - wanted)) best = list[i];
            return best;
        }
        if (option->constraint_type == SANE_CONSTRAINT_RANGE) {
            const SANE_Range* range = option->constraint.range;
            const double low = fromWord(option, range->min);
            const double high = fromWord(option, range->max);
            double value = std::clamp(wanted, low, high);
            const double step = fromWord(option, range->quant);
            // Steps count from the minimum, not from zero: in a range of 75 to 600 by 50, a wish
            // of 310 is 4.7 steps, rounded to 5, and gives 325. Rounding can pass the top, as 600
            // becomes 625, so the result is clamped again. A step of 0 means any value in the
            // range.
            if (step > 0) value = std::clamp(low + std::round((value - low) / step) * step, low, high);
            return toWord(option, value);
        }
        return toWord(option, wanted);
    }

    // Reads one frame's bytes until the device says it is done.
    SANE_Status readFrame(std::vector<unsigned char>& bytes, qint64 expected) {
        bytes.clear();
        // The expected size only saves reallocation. It is 0 when the number of lines is unknown,
        // and the loop goes by what really arrives.
        if (expected > 0) bytes.reserve(static_cast<size_t>(expected));
        std::vector<unsigned char> chunk(1 << 16);
        for (;;) {
            SANE_Int length = 0;
            const SANE_Status status = sane_read(handle_, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
            if (length > 0 && status == SANE_STATUS_GOOD) {
                // Checked before the bytes are added, because a device that does not announce its
                // lines gets past the size check in scanPage().
                if (static_cast<qint64>(bytes.size()) + length > kLargestPageBytes) return SANE_STATUS_NO_MEM;
                bytes.insert(bytes.end(), chunk.data(), chunk.data() + length);
            }
            // End of data is how a frame normally finishes, so it is reported as success. A good
            // status, even with few bytes, just means reading on.
            if (status == SANE_STATUS_EOF) return SANE_STATUS_GOOD;
            if (status != SANE_STATUS_GOOD) return status;
        }
    }

    // Collects one frame for grey or interleaved colour, or one for each of red, green and blue,
    // until the device marks the last. A cancelled scan comes back as the end of the pages, not as
    // trouble.
    PageRead scanPage() {
        std::vector<unsigned char> grey;  // one frame for grey or interleaved colour
        std::vector<unsigned char> bands[3];
        SANE_Parameters first{};
        bool colour = false;
        for (int frame = 0;; ++frame) {
            SANE_Status status = sane_start(handle_);
            if (status != SANE_STATUS_GOOD) {
                if (status == SANE_STATUS_CANCELLED) return PageRead::end();
                return failedWith(status);
            }
            // Set straight after the start, so that a failing return further down leaves
            // nextPage() a scan to cancel.
            scanning_ = true;
            SANE_Parameters parameters{};
            status = sane_get_parameters(handle_, &parameters);
            if (status != SANE_STATUS_GOOD) return failedWith(status);
            // The first frame's layout serves for the whole page; assemble() checks the other
            // bands only for enough bytes.
            if (frame == 0) first = parameters;
            // An unknown number of lines is given as -1, so lines have only an upper limit here. A
            // fourth frame is refused, which stops a device that never marks its last one.
            if (parameters.pixels_per_line <= 0 || parameters.pixels_per_line > kLargestSide ||
                parameters.bytes_per_line <= 0 || parameters.lines > kLargestSide ||
                (parameters.depth != 1 && parameters.depth != 8 && parameters.depth != 16) || frame > 2)
                return PageRead::failed(ScannerTrouble::Refused, QStringLiteral("扫描仪送来的图像格式无法使用"));
            // Multiplied in 64 bits, because lines times bytes per line can exceed an int before
            // the limit is tested.
            const qint64 expected =
                parameters.lines > 0 ? qint64{parameters.lines} * parameters.bytes_per_line : qint64{0};
            if (expected > kLargestPageBytes)
                return PageRead::failed(ScannerTrouble::Refused, QStringLiteral("扫描仪送来的图像格式无法使用"));
            std::vector<unsigned char>* target = &grey;
            switch (parameters.format) {
                case SANE_FRAME_GRAY: break;
                case SANE_FRAME_RGB: colour = true; break;
                case SANE_FRAME_RED: colour = true, target = &bands[0]; break;
                case SANE_FRAME_GREEN: colour = true, target = &bands[1]; break;
                case SANE_FRAME_BLUE: colour = true, target = &bands[2]; break;
                default:
                    return PageRead::failed(ScannerTrouble::Refused, QStringLiteral("扫描仪送来的图像格式无法使用"));
            }
            status = readFrame(*target, expected);
            if (status != SANE_STATUS_GOOD) {
                if (status == SANE_STATUS_CANCELLED) return PageRead::end();
                return failedWith(status);
            }
            if (parameters.last_frame) break;
        }
        // The device is asked because set() may have moved the requested resolution to the nearest
        // allowed one.
        readResolution();
        QImage page = assemble(first, colour, grey, bands);
        if (page.isNull())
            return PageRead::failed(ScannerTrouble::IoError, QStringLiteral("扫描仪送来的页面不完整"));
        // An inch is 0.0254 m, so 300 dpi becomes 11811 dots per metre.
        const int dotsPerMetre = static_cast<int>(std::lround(dotsPerInch_ / 0.0254));
        page.setDotsPerMeterX(dotsPerMetre);
        page.setDotsPerMeterY(dotsPerMetre);
        return PageRead::of(std::move(page));
    }

    // Brings a sample of 1, 8 or 16 bits to the range 0 to 255. The index counts samples along the
    // row, not bytes.
    static int sampleAt(const unsigned char* row, int index, int depth) {
        if (depth == 8) return row[index];
        if (depth == 16) {
            quint16 value;
            std::memcpy(&value, row + 2 * index, 2);  // host order, as the interface sends it
            // The high byte is kept, so 0xABCD becomes 0xAB.
            return value >> 8;
        }
        // The leftmost pixel is the highest bit: index 10 is in byte 1, shifted right by 5.
        return (row[index / 8] >> (7 - index % 8)) & 1 ? 0 : 255;  // 1 is black
    }

    // Builds the 8-bit image from the raw frames, or returns a null image when the bytes do not
    // cover the declared layout. The checks come before the copying, which reads without bounds
    // tests.
    static QImage assemble(const SANE_Parameters& p, bool colour, const std::vector<unsigned char>& single,
                           const std::vector<unsigned char> (&bands)[3]) {
        const bool threePass = p.format != SANE_FRAME_RGB && p.format != SANE_FRAME_GRAY;
        // The red band stands for the shape of a three-pass page, in whatever order the bands
        // came.
        const std::vector<unsigned char>& shaped = threePass ? bands[0] : single;
        // Lines the device did not know in advance (hand-held and some sheet-fed scanners)
        // are as many as arrived.
        const qint64 lines = p.lines > 0 ? p.lines : static_cast<qint64>(shaped.size()) / p.bytes_per_line;
        if (lines <= 0 || lines > kLargestSide) return {};
        const qint64 need = lines * p.bytes_per_line;
        if (static_cast<qint64>(shaped.size()) < need) return {};
        if (threePass)
            for (const auto& band : bands)
                if (static_cast<qint64>(band.size()) < need) return {};
        const int width = p.pixels_per_line;
        const int samples = p.format == SANE_FRAME_RGB ? 3 : 1;
        // Each row must hold its pixels: 1000 pixels of 8-bit RGB need 24000 bits, so at least
        // 3000 bytes per line. Longer lines are padding and pass.
        if (qint64{width} * samples * p.depth > qint64{p.bytes_per_line} * 8) return {};
        QImage page(width, static_cast<int>(lines), colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
        if (page.isNull()) return {};
        for (int y = 0; y < page.height(); ++y) {
            // QImage pads its rows to its own alignment, so the output row is fetched from it
            // while the input offset follows bytes_per_line.
            uchar* out = page.scanLine(y);
            const qint64 at = qint64{y} * p.bytes_per_line;
            if (!colour) {
                for (int x = 0; x < width; ++x) out[x] = static_cast<uchar>(sampleAt(single.data() + at, x, p.depth));
            } else if (!threePass) {
                // Interleaved samples are already in the red, green, blue order of RGB888, so they
                // are copied straight through.
                for (int x = 0; x < 3 * width; ++x)
                    out[x] = static_cast<uchar>(sampleAt(single.data() + at, x, p.depth));
            } else {
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        out[3 * x + c] = static_cast<uchar>(sampleAt(bands[c].data() + at, x, p.depth));
            }
        }
        return page;
    }

    SANE_Handle handle_;
    bool feeder_;
    // The requested resolution until readResolution() gets an answer from the device.
    int dotsPerInch_;
    // Counts delivered pages over the whole life of the session; finish() does not reset it.
    int pages_ = 0;
    bool scanning_ = false;
};

// The entry of a source list that means the feeder (simplex before duplex), or the flatbed.
QString sourceEntry(const QStringList& entries, ScanSource source) {
    static const QRegularExpression feeder(QStringLiteral("adf|feeder|automatic"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression duplex(QStringLiteral("duplex|back"), QRegularExpression::CaseInsensitiveOption);
    QString fallback;
    for (const QString& entry : entries) {
        const bool isFeeder = feeder.match(entry).hasMatch();
        if (source == ScanSource::Feeder && isFeeder) {
            if (!duplex.match(entry).hasMatch()) return entry;
            // A duplex entry is used only when no simplex feeder turns up later in the list. From
            // "Flatbed", "ADF Duplex", "ADF Front" a feeder request gets "ADF Front".
            if (fallback.isEmpty()) fallback = entry;
        }
        // For the glass, the first entry that does not look like a feeder is taken. If there is
        // none, the result is empty.
        if (source == ScanSource::Flatbed && !isFeeder) return entry;
    }
    return fallback;
}

QString modeEntry(const QStringList& entries, ScanColour colour) {
    const QStringList wanted = colour == ScanColour::Grey ? QStringList{QStringLiteral(SANE_VALUE_SCAN_MODE_GRAY), QStringLiteral("Grey")}
                                                          : QStringList{QStringLiteral(SANE_VALUE_SCAN_MODE_COLOR), QStringLiteral("Colour")};
    // Names are the outer loop, so SANE's standard spelling wins over the other wherever it stands
    // in the list. Whole names are compared, and no match gives an empty result.
    for (const QString& name : wanted)
        for (const QString& entry : entries)
            if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
    return {};
}

}  // namespace

SaneScanners::SaneScanners() = default;

SaneScanners::~SaneScanners() {
    if (initialised_) {
        const std::lock_guard<std::mutex> locked(saneLock());
        sane_exit();
    }
}

// The caller must hold saneLock(), as devices() and open() do. A failed start leaves the flag
// false, so the next call tries again.
bool SaneScanners::initialise() {
    if (!initialised_) {
        SANE_Int version = 0;
        initialised_ = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }
    return initialised_;
}

QList<ScannerInfo> SaneScanners::devices() {
    const std::lock_guard<std::mutex> locked(saneLock());
    if (!initialise()) return {};
    const SANE_Device** list = nullptr;
    QList<ScannerInfo> found;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return found;
    // The list ends with a null pointer and belongs to SANE, which may replace it at the next
    // listing. The texts are therefore copied while the lock is held.
    for (const SANE_Device** device = list; *device; ++device) {
        const auto text = [](const char* s) { return s ? QString::fromUtf8(s).trimmed() : QString(); };
        QString description = QStringList{text((*device)->vendor), text((*device)->model)}.join(u' ').trimmed();
        const QString kind = text((*device)->type);
        if (!kind.isEmpty()) description += QStringLiteral("（%1）").arg(kind);
        // The name goes in untrimmed, since open() has to give SANE exactly the same one.
        found.append({QString::fromUtf8((*device)->name), description});
    }
    return found;
}

Scanners::Opened SaneScanners::open(const ScanSettings& settings) {
    SANE_Handle handle = nullptr;
    {
        // The lock ends with this block, before a session exists. The session's destructor takes
        // the same non-recursive lock, so a failing return below would otherwise block on itself.
        const std::lock_guard<std::mutex> locked(saneLock());
        if (!initialise()) return {nullptr, ScannerTrouble::Gone, {}};
        const SANE_Status status = sane_open(settings.device.toUtf8().constData(), &handle);
        if (status != SANE_STATUS_GOOD) {
            // An unknown name is a device that is not there (any more).
            const ScannerTrouble trouble = status == SANE_STATUS_INVAL ? ScannerTrouble::Gone : troubleOf(status);
            return {nullptr, trouble, detailOf(status)};
        }
    }
    // From here the session owns the handle, and each failing return below closes it.
    auto session = std::make_unique<SaneSession>(handle, false, settings.dotsPerInch);
    const QStringList sources = session->choices(SANE_NAME_SCAN_SOURCE);
    const QString entry = sourceEntry(sources, settings.source);
    const bool feeder = settings.source == ScanSource::Feeder;
    // A failure here matters only for the feeder; a device with nothing but a glass may well offer
    // no source option.
    const bool sourceSet = !entry.isEmpty() && session->set(QStringLiteral(SANE_NAME_SCAN_SOURCE), entry);
    // Scanning from the glass what was laid in the feeder would take one sheet, or the same
    // page again and again, and call that the end of the paper.
    if (feeder && !sourceSet) return {nullptr, ScannerTrouble::NoFeeder, {}};
    // Source and mode come first because they can change which other options are active. Refusals
    // of mode, depth and resolution are tolerated: scanPage() goes by the parameters the device
    // reports.
    const QString mode = modeEntry(session->choices(SANE_NAME_SCAN_MODE), settings.colour);
    if (!mode.isEmpty()) session->set(QStringLiteral(SANE_NAME_SCAN_MODE), mode);
    session->set(QStringLiteral(SANE_NAME_BIT_DEPTH), QStringLiteral("8"));
    session->set(QStringLiteral(SANE_NAME_SCAN_RESOLUTION), QString::number(settings.dotsPerInch));
    // Applied last, so they can override the settings above. The first one that fails gives up the
    // opening and is named in the message.
    for (const auto& [name, value] : settings.deviceOptions)
        if (!session->set(name, value))
            return {nullptr, ScannerTrouble::Refused, QStringLiteral("无法设置选项%1=%2").arg(name, value)};
    session->setFeeder(feeder);
    return {std::move(session), ScannerTrouble::None, {}};
}

bool SaneScanners::setOption(ScannerSession& session, const QString& name, const QString& value) {
    // The cast gives null for a session of another kind, and the result is then false.
    auto* sane = dynamic_cast<SaneSession*>(&session);
    return sane && sane->set(name, value);
}

}  // namespace votarel
