#pragma once

// What the windows ask of the desktop, behind small interfaces so that tests can script
// every answer: message and input boxes, the settings store, and starting other programs
// or opening addresses.

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QPageLayout;
class QPagedPaintDevice;
class QWidget;

namespace votarel {
class Scanners;
class SpreadsheetApplication;
}

namespace votarel::ui {

enum class BoxIcon { None, Information, Warning, Question };
enum class BoxButtons { Ok, OkCancel, YesNo };
enum class BoxAnswer { Ok, Cancel, Yes, No };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual BoxAnswer show(QWidget* owner, const QString& title, const QString& text, BoxIcon icon,
                           BoxButtons buttons) = 0;
    // An input box: the answer, or nullopt when cancelled.
    virtual std::optional<QString> ask(QWidget* owner, const QString& title, const QString& prompt,
                                       const QString& defaultAnswer) = 0;
    // A folder chosen by the user, starting at start; nullopt when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* owner, const QString& title, const QString& start) = 0;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<QString> value(const QString& section, const QString& key) const = 0;
    virtual void setValue(const QString& section, const QString& key, const QString& value) = 0;
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Opens a file or an address (http:, mailto:) with the desktop's default handler.
    // False when nothing could open it.
    virtual bool open(const QString& fileOrAddress) = 0;
    // Starts a program without waiting for it.
    virtual bool start(const QString& program, const QStringList& arguments) = 0;
    // Moves a file to the desktop's trash. False when there is no trash to take it.
    virtual bool moveToTrash(const QString& file) = 0;
};

class Printing {
public:
    virtual ~Printing() = default;
    // Lets the user choose a printer and its settings (starting from `layout`), then prints
    // what `paint` puts on it. False when the user cancelled. A failure raised by `paint`
    // reaches the caller.
    virtual bool print(QWidget* owner, const QString& documentName, const QPageLayout& layout,
                       const std::function<void(QPagedPaintDevice&)>& paint) = 0;
};

// The platform the windows use; one per program, set up at start.
struct Platform {
    MessageBoxes* messages = nullptr;
    SettingsStore* settings = nullptr;
    Launcher* launcher = nullptr;
    SpreadsheetApplication* spreadsheet = nullptr;  // the office suite the export drives
    Printing* printing = nullptr;
    Scanners* scanners = nullptr;  // the machine's scanners (SANE on the desktop)
};

// The desktop's own implementations (Qt message boxes, QSettings, QDesktopServices, Qt's
// print dialog, SANE); the
// caller adds the spreadsheet application, whose helper process it owns.
// The desktop's opener starts without waiting and succeeds even when no application takes
// the file, so a scan or the guide would open nowhere without a word: the desktop's list of
// default applications (xdg-mime) is asked first. True when it names one, or cannot tell.
bool desktopHasApplicationFor(const QString& file);

Platform desktopPlatform();

}  // namespace votarel::ui
