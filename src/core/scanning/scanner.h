#pragma once

// What counting asks of a scanner, behind a small interface so that the windows, the
// command-line tool and the tests can each put their own device behind it: a list of the
// scanners the machine has, and a session that hands over one page after another until the
// feeder runs empty. The SANE implementation lives in its own library; tests script it.

#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <utility>

namespace votarel {

enum class ScanSource { Feeder, Flatbed };
enum class ScanColour { Grey, Colour };

struct ScanSettings {
    QString device;  // a name from Scanners::devices()
    ScanSource source = ScanSource::Feeder;
    ScanColour colour = ScanColour::Grey;
    int dotsPerInch = 200;
    // Further device options by name, set after the ones above: a scanner's own settings, and
    // the failure switches of the virtual test devices.
    QList<std::pair<QString, QString>> deviceOptions;
};

struct ScannerInfo {
    QString name;         // what ScanSettings::device takes
    QString description;  // maker, model and kind, for people
};

// What went wrong at a scanner, in the terms its user can act on.
enum class ScannerTrouble {
    None,
    Jammed,      // paper stuck in the feeder
    NoPaper,     // the feeder was empty when scanning started
    CoverOpen,
    Busy,        // another program has the scanner
    Gone,        // the device is not there (unplugged, switched off, wrong name)
    IoError,
    Refused,     // no permission, no memory, a setting the device cannot take
    NoFeeder,    // the feeder was asked for and the device has none (or refused it)
};

// One turn of a session: a page, the end of the paper, or a trouble.
struct PageRead {
    enum class Kind { Page, NoMorePages, Failed };
    Kind kind = Kind::NoMorePages;
    QImage page;  // Grayscale8 or RGB888, its resolution set in dots per metre
    ScannerTrouble trouble = ScannerTrouble::None;
    QString detail;  // the device's own words, for a trouble that has no better name

    static PageRead of(QImage page) { return {Kind::Page, std::move(page), ScannerTrouble::None, {}}; }
    static PageRead end() { return {}; }
    static PageRead failed(ScannerTrouble trouble, QString detail = {}) {
        return {Kind::Failed, {}, trouble, std::move(detail)};
    }
};

// An open scanner, used by one thread at a time. A flatbed gives one page, then NoMorePages;
// a feeder gives pages until it runs empty (NoPaper when it was empty from the start).
class ScannerSession {
public:
    virtual ~ScannerSession() = default;
    virtual PageRead nextPage() = 0;
    // Ends the batch after the last page taken (leaves the rest of the paper in the feeder).
    virtual void finish() = 0;
};

class Scanners {
public:
    virtual ~Scanners() = default;
    // The scanners the machine can reach now; may take seconds (network scanners answer
    // slowly), so windows ask on a worker thread.
    virtual QList<ScannerInfo> devices() = 0;
    struct Opened {
        std::unique_ptr<ScannerSession> session;  // null on a trouble
        ScannerTrouble trouble = ScannerTrouble::None;
        QString detail;
    };
    virtual Opened open(const ScanSettings& settings) = 0;
};

}  // namespace votarel
