#pragma once

// A platform whose message boxes answer from a script and remember what they showed, whose
// settings live in memory, and whose launcher only records.

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/export/spreadsheet_export.h"
#include "support/ballot_drawing.h"
#include "core/scanning/scanner.h"
#include "ui/app/app_state.h"

namespace votarel::test {

struct ShownBox {
    QString title, text;
    ui::BoxIcon icon;
    ui::BoxButtons buttons;
};

class ScriptedMessages final : public ui::MessageBoxes {
public:
    ui::BoxAnswer show(QWidget*, const QString& title, const QString& text, ui::BoxIcon icon,
                       ui::BoxButtons buttons) override {
        shown.push_back({title, text, icon, buttons});
        if (answers.empty()) return buttons == ui::BoxButtons::YesNo ? ui::BoxAnswer::No
                                    : buttons == ui::BoxButtons::OkCancel ? ui::BoxAnswer::Cancel
                                                                          : ui::BoxAnswer::Ok;
        const ui::BoxAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> ask(QWidget*, const QString& title, const QString& prompt,
                               const QString& defaultAnswer) override {
        asked.push_back({title, prompt, defaultAnswer});
        if (typed.empty()) return defaultAnswer;
        const std::optional<QString> answer = typed.front();
        typed.pop_front();
        return answer;
    }
    std::optional<QString> chooseFolder(QWidget*, const QString& title, const QString&) override {
        asked.push_back({title, {}, {}});
        if (folders.empty()) return std::nullopt;
        const std::optional<QString> answer = folders.front();
        folders.pop_front();
        return answer;
    }
    struct Question {
        QString title, prompt, defaultAnswer;
    };
    std::deque<std::optional<QString>> folders;  // folders chosen; nullopt or none left cancels
    std::deque<std::optional<QString>> typed;  // answers to input boxes; nullopt cancels
    std::vector<Question> asked;
    std::deque<ui::BoxAnswer> answers;
    std::vector<ShownBox> shown;
};

class MemorySettings final : public ui::SettingsStore {
public:
    std::optional<QString> value(const QString& section, const QString& key) const override {
        const auto it = values.find(section + u'/' + key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(const QString& section, const QString& key, const QString& value) override {
        values[section + u'/' + key] = value;
    }
    std::map<QString, QString> values;
};

class RecordingLauncher final : public ui::Launcher {
public:
    bool open(const QString& what) override {
        opened.append(what);
        return succeed;
    }
    bool start(const QString& program, const QStringList&) override {
        started.append(program);
        return succeed;
    }
    bool moveToTrash(const QString& file) override {
        trashed.append(file);
        return succeed && QFile::remove(file);
    }
    QStringList opened, started, trashed;
    bool succeed = true;
};

// A spreadsheet application that keeps the cells written to the workbook it opened.
class FakeSpreadsheet final : public SpreadsheetApplication {
public:
    Status open(const QString& path) override {
        opened = path;
        return Done{};
    }
    Status setCell(const QString& a1, const QVariant& value) override {
        if (failOnCell == a1) return RuntimeError::of(ErrorNumber::DeviceIo);
        cells[a1] = value;
        return Done{};
    }
    Status save() override {
        saved = true;
        return Done{};
    }
    Status close() override {
        closed = true;
        return Done{};
    }
    QString opened;
    std::map<QString, QVariant> cells;
    QString failOnCell;
    bool saved = false, closed = false;
};

// A printer that answers the print dialog from a script and keeps what was printed as PDF.
class ScriptedPrinting final : public ui::Printing {
public:
    bool print(QWidget*, const QString& documentName, const QPageLayout& layout,
               const std::function<void(QPagedPaintDevice&)>& paint) override {
        documents.append(documentName);
        if (!accept) return false;
        printed.clear();
        QBuffer paper(&printed);
        paper.open(QIODevice::WriteOnly);
        QPdfWriter writer(&paper);
        writer.setPageLayout(layout);
        paint(writer);
        return true;
    }
    bool accept = true;  // false: the user cancels the print dialog
    QStringList documents;
    QByteArray printed;
};

// Scanners from a script: the devices it lists, and what each session hands over in turn (a
// page or a trouble; the paper ends when the script does), each after a pause, on the
// scanning thread as a real scanner would.
class ScriptedScanners final : public Scanners {
public:
    QList<ScannerInfo> devices() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(searchMilliseconds));
        return listed;
    }
    Opened open(const ScanSettings& settings) override {
        const std::lock_guard<std::mutex> locked(lock);
        opened.push_back(settings);
        if (openTrouble != ScannerTrouble::None) return {nullptr, openTrouble, {}};
        return {std::make_unique<Session>(*this), ScannerTrouble::None, {}};
    }
    // Adds pages of the given picture, or a trouble, to what the scanner will hand over.
    int serial = 0;
    void feed(const QImage& page, int count) {
        const std::lock_guard<std::mutex> locked(lock);
        // Two sheets never scan to the same bytes.
        for (int i = 0; i < count; ++i) script.push_back(PageRead::of(test::withSerial(page, ++serial)));
    }
    void fail(ScannerTrouble trouble) {
        const std::lock_guard<std::mutex> locked(lock);
        script.push_back(PageRead::failed(trouble));
    }
    int pagesLeft() {
        const std::lock_guard<std::mutex> locked(lock);
        return static_cast<int>(script.size());
    }

    QList<ScannerInfo> listed{{QStringLiteral("office:0"), QStringLiteral("办公室扫描仪（送纸器）")}};
    int searchMilliseconds = 0;
    int pageMilliseconds = 0;  // how long each page takes to scan
    ScannerTrouble openTrouble = ScannerTrouble::None;
    std::vector<ScanSettings> opened;

private:
    class Session final : public ScannerSession {
    public:
        explicit Session(ScriptedScanners& scanners) : scanners_(scanners) {}
        PageRead nextPage() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(scanners_.pageMilliseconds));
            const std::lock_guard<std::mutex> locked(scanners_.lock);
            if (scanners_.script.empty()) return PageRead::end();
            PageRead read = scanners_.script.front();
            scanners_.script.pop_front();
            return read;
        }
        void finish() override {}

    private:
        ScriptedScanners& scanners_;
    };
    std::mutex lock;
    std::deque<PageRead> script;
};

struct ScriptedPlatform {
    ScriptedMessages messages;
    MemorySettings settings;
    RecordingLauncher launcher;
    FakeSpreadsheet spreadsheet;
    ScriptedPrinting printing;
    ScriptedScanners scanners;
    ui::Platform platform() { return {&messages, &settings, &launcher, &spreadsheet, &printing, &scanners}; }
};

// Lets the event loop run until condition holds, for at most timeoutMs: whether it came.
// (Qt's own QTRY_ macros report to QTest, not to the test that runs here.)
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Makes widget's window the active one at once, as a window manager would on a click. The
// off-screen platform has no window manager, and asking it (activateWindow) does not give the
// window's mnemonics their keys; Qt 6.5 deprecated the direct way, which is still the one.
inline void makeActive(QWidget* widget) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(widget);
    QT_WARNING_POP
}

// Answers the next modal dialog as a person would: a short repeating timer waits for it to
// be shown, then act(dialog) clicks or types.
// objectName, when given, waits for that dialog, past one already showing.
inline void whenModalShows(std::function<void(QWidget*)> act, const QString& objectName = QString()) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, objectName] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && (objectName.isEmpty() || dialog->objectName() == objectName)) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

}  // namespace votarel::test
