// Scanning through SANE's virtual test device: the feeder, numbering, the troubles a real
// scanner reports (the device is told to fail after some pages), cancelling, a full disk.

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "core/scanning/scan_job.h"
#include "scanner/sane_scanners.h"
#include "support/test_files.h"

// The test device does not free the page buffer of a page it was told to fail (a page
// failed that way is not freed before the next opening). That leak is the device's own:
// it is kept out of the leak report, and the device is kept loaded (below) so that the
// report can tell whose it is.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace votarel {
namespace {

// SANE reads its backends from a private configuration: the test and pnm devices only.
class SaneScanning : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        config_ = new QTemporaryDir;
        test::writeBytes(config_->filePath(QStringLiteral("dll.conf")), "test\npnm\n");
        qputenv("SANE_CONFIG_DIR", config_->path().toLocal8Bit());
        dlopen(SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    }
    static void TearDownTestSuite() {
        delete config_;
        config_ = nullptr;
    }

    static ScanSettings feeder() {
        ScanSettings settings;
        settings.device = QStringLiteral("test:0");
        settings.source = ScanSource::Feeder;
        settings.dotsPerInch = 150;
        // The test device keeps its settings from one opening to the next.
        settings.deviceOptions = {{QStringLiteral("test-picture"), QStringLiteral("Grid")},
                                  {QStringLiteral("read-return-value"), QStringLiteral("Default")}};
        return settings;
    }

    // What the folder holds besides the pages written and the files it had: nothing,
    // whatever happened (no temporary file is left behind).
    static QStringList strayFiles(const QString& folder, const QStringList& written, const QStringList& before = {}) {
        QStringList stray;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (!written.contains(name) && !before.contains(name)) stray.append(name);
        return stray;
    }

    void eachTroubleKeepsThePagesBeforeIt();
    void afterAJamScanningGoesOn();

    static QTemporaryDir* config_;
    SaneScanners scanners_;
    test::TempFolder folder_;
};
QTemporaryDir* SaneScanning::config_ = nullptr;

// The test device ends a page's reader thread, when a scan is cancelled mid-page, by
// cancelling the thread asynchronously (SANE's thread helper does so). When that lands inside
// malloc the allocator's lock stays held, and the next page's reader, or the leak check at the
// end, waits for it forever: seen about once in fifty runs of the trouble test on a loaded
// machine. A test that cancels mid-page therefore runs in a child process of this program,
// watched: a child that fails fails the test; a child that is still running after a time no
// run needs has met that fault of the device and is run again, at most three times in all.
void inWatchedChild(const std::function<void()>& body) {
    if (qEnvironmentVariableIsSet("VOTAREL_WATCHED_CHILD")) {
        body();
        return;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> environment = {"VOTAREL_WATCHED_CHILD=1", "ASAN_OPTIONS=detect_leaks=0"};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    char* argv[] = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
    constexpr int kAttempts = 3;
    constexpr auto kLongestRun = std::chrono::seconds(30);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - started < kLongestRun)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == child) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above";
            return;
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        std::fprintf(stderr, "attempt %d hung in the test device's cancelled reader thread; running it again\n", attempt);
    }
    ADD_FAILURE() << "the test hung " << kAttempts << " times";
}

// Tells the test device to fail from the given page on, as a scanner would mid-batch.
class FailingFrom final : public ScannerSession {
public:
    FailingFrom(ScannerSession& device, int page, QString status) : device_(device), page_(page), status_(std::move(status)) {}
    PageRead nextPage() override {
        if (++pages_ == page_) {
            // The device takes new settings between batches.
            device_.finish();
            EXPECT_TRUE(SaneScanners::setOption(device_, QStringLiteral("read-return-value"), status_));
        }
        return device_.nextPage();
    }
    void finish() override { device_.finish(); }

private:
    ScannerSession& device_;
    int page_;
    QString status_;
    int pages_ = 0;
};

TEST_F(SaneScanning, TheFeederIsScannedUntilEmptyContinuingTheFoldersNumbers) {
    const QList<ScannerInfo> devices = scanners_.devices();
    ASSERT_FALSE(devices.isEmpty());
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const ScannerInfo& d) { return d.name == u"test:0"; }));
    // A ballot from an earlier run, in another letter case, and files that are not ours.
    test::writeBytes(folder_.file(QStringLiteral("BALLOT0007.JPG")), "x");
    test::writeBytes(folder_.file(QStringLiteral("ballot99.txt")), "x");
    test::writeBytes(folder_.file(QStringLiteral("scan0050.jpg")), "x");
    ASSERT_EQ(nextBallotNumber(folder_.path()), 8);
    const QStringList before = QDir(folder_.path()).entryList(QDir::Files);

    Scanners::Opened opened = scanners_.open(feeder());
    ASSERT_TRUE(opened.session) << scannerFailure(opened.trouble, opened.detail).messageText().toStdString();
    std::atomic<bool> stop{false};
    QStringList reported;
    const ScanResult result = scanPages(*opened.session, {folder_.path(), PageFormat::Jpeg, 85}, stop,
                                        [&](const ScanProgress& p) {
                                            EXPECT_EQ(p.pages, reported.size() + 1);
                                            EXPECT_GT(p.pagesPerMinute, 0);
                                            reported.append(p.lastFile);
                                        });
    EXPECT_EQ(result.end, ScanResult::End::PaperDone);
    EXPECT_FALSE(result.failure);
    // The test device's feeder holds ten sheets.
    QStringList expected;
    for (int n = 8; n <= 17; ++n) expected.append(QStringLiteral("ballot%1.jpg").arg(n, 4, 10, QLatin1Char('0')));
    EXPECT_EQ(result.written, expected);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(result.nextFile, QStringLiteral("ballot0018.jpg"));
    // 80 x 100 mm at 150 dpi, grey, with the resolution recorded.
    QImageReader page(folder_.file(QStringLiteral("ballot0012.jpg")));
    const QImage image = page.read();
    EXPECT_EQ(image.size(), QSize(472, 590));
    EXPECT_TRUE(image.isGrayscale());
    EXPECT_EQ(std::lround(image.dotsPerMeterX() * 0.0254), 150);
    EXPECT_EQ(strayFiles(folder_.path(), result.written, before), QStringList());
    EXPECT_EQ(scanEndText(result), QStringLiteral("扫描完成，已保存10张（ballot0008.jpg至ballot0017.jpg）"));
}

TEST_F(SaneScanning, EachTroubleKeepsThePagesBeforeItAndSaysWhatComesNext) {
    inWatchedChild([&] { eachTroubleKeepsThePagesBeforeIt(); });
}

void SaneScanning::eachTroubleKeepsThePagesBeforeIt() {
    struct Case {
        const char* status;
        int failingPage;
        ScannerTrouble trouble;
        const char* message;
    };
    const Case cases[] = {
        {"SANE_STATUS_JAMMED", 4, ScannerTrouble::Jammed, "57扫描仪卡纸"},
        {"SANE_STATUS_NO_DOCS", 1, ScannerTrouble::NoPaper, "57没有放纸"},
        {"SANE_STATUS_COVER_OPEN", 2, ScannerTrouble::CoverOpen, "57扫描仪的盖子开着"},
        {"SANE_STATUS_DEVICE_BUSY", 3, ScannerTrouble::Busy, "68扫描仪正忙"},
        {"SANE_STATUS_IO_ERROR", 2, ScannerTrouble::IoError, "57扫描仪读写出错"},
        {"SANE_STATUS_ACCESS_DENIED", 2, ScannerTrouble::Refused, "68扫描仪拒绝了这次扫描（没有使用扫描仪的权限）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        test::TempFolder folder;
        Scanners::Opened opened = scanners_.open(feeder());
        ASSERT_TRUE(opened.session);
        FailingFrom failing(*opened.session, c.failingPage, QString::fromLatin1(c.status));
        std::atomic<bool> stop{false};
        const ScanResult result = scanPages(failing, {folder.path(), PageFormat::Jpeg, 85}, stop, {});
        EXPECT_EQ(result.end, ScanResult::End::Failed);
        EXPECT_EQ(result.trouble, c.trouble);
        ASSERT_TRUE(result.failure);
        EXPECT_TRUE(result.failure->messageText().startsWith(QString::fromUtf8(c.message)))
            << result.failure->messageText().toStdString();
        const int kept = c.failingPage - 1;
        EXPECT_EQ(result.written.size(), kept);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), kept);
        const QString next = QStringLiteral("ballot%1.jpg").arg(c.failingPage, 4, 10, QLatin1Char('0'));
        EXPECT_EQ(result.nextFile, next);
        EXPECT_TRUE(scanEndText(result).contains(QStringLiteral("下一张将保存为") + next));
        EXPECT_EQ(strayFiles(folder.path(), result.written), QStringList());
    }
}

TEST_F(SaneScanning, AfterAJamScanningGoesOnFromTheNextNumber) {
    inWatchedChild([&] { afterAJamScanningGoesOn(); });
}

void SaneScanning::afterAJamScanningGoesOn() {
    Scanners::Opened opened = scanners_.open(feeder());
    ASSERT_TRUE(opened.session);
    FailingFrom jamming(*opened.session, 3, QStringLiteral("SANE_STATUS_JAMMED"));
    std::atomic<bool> stop{false};
    const ScanResult jammed = scanPages(jamming, {folder_.path(), PageFormat::Jpeg, 85}, stop, {});
    ASSERT_EQ(jammed.trouble, ScannerTrouble::Jammed);
    EXPECT_TRUE(scanEndText(jammed).contains(QStringLiteral("已保存2张（ballot0001.jpg至ballot0002.jpg）；下一张将保存为ballot0003.jpg。请取出卡住的纸张")));
    opened.session.reset();

    // The sheets put back go on where the jam stopped.
    ScanSettings again = feeder();
    Scanners::Opened reopened = scanners_.open(again);
    ASSERT_TRUE(reopened.session);
    const ScanResult resumed = scanPages(*reopened.session, {folder_.path(), PageFormat::Jpeg, 85}, stop, {});
    EXPECT_EQ(resumed.end, ScanResult::End::PaperDone);
    EXPECT_EQ(resumed.written.first(), QStringLiteral("ballot0003.jpg"));
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files).size(), 12);
}

TEST_F(SaneScanning, CancellingKeepsTheFinishedPagesAndStopsAfterTheCurrentOne) {
    Scanners::Opened opened = scanners_.open(feeder());
    ASSERT_TRUE(opened.session);
    std::atomic<bool> stop{false};
    const ScanResult result = scanPages(*opened.session, {folder_.path(), PageFormat::Bitmap, 85}, stop,
                                        [&](const ScanProgress& p) { if (p.pages == 3) stop = true; });
    EXPECT_EQ(result.end, ScanResult::End::Cancelled);
    EXPECT_EQ(result.written, QStringList({QStringLiteral("ballot0001.bmp"), QStringLiteral("ballot0002.bmp"),
                                           QStringLiteral("ballot0003.bmp")}));
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_EQ(scanEndText(result),
              QStringLiteral("扫描已取消，已保存3张（ballot0001.bmp至ballot0003.bmp）；下一张将保存为ballot0004.bmp"));
    // The bitmap is the scan itself, at its resolution.
    const QImage page(folder_.file(QStringLiteral("ballot0002.bmp")));
    EXPECT_EQ(page.size(), QSize(472, 590));
    EXPECT_EQ(std::lround(page.dotsPerMeterX() * 0.0254), 150);
}

TEST_F(SaneScanning, AScannerThatIsNotThereOrRefusesASetting) {
    ScanSettings gone = feeder();
    gone.device = QStringLiteral("test:9");
    Scanners::Opened opened = scanners_.open(gone);
    EXPECT_FALSE(opened.session);
    EXPECT_EQ(scannerFailure(opened.trouble, opened.detail).messageText(), QStringLiteral("68找不到扫描仪，可能已断开或关闭"));

    ScanSettings wrong = feeder();
    wrong.deviceOptions.append({QStringLiteral("no-such-option"), QStringLiteral("1")});
    opened = scanners_.open(wrong);
    EXPECT_FALSE(opened.session);
    EXPECT_EQ(opened.trouble, ScannerTrouble::Refused);
}

// Counts the sheets a run asks the device for.
class CountingSheets final : public ScannerSession {
public:
    explicit CountingSheets(ScannerSession& device) : device_(device) {}
    PageRead nextPage() override { return ++sheets, device_.nextPage(); }
    void finish() override { device_.finish(); }
    int sheets = 0;

private:
    ScannerSession& device_;
};

TEST_F(SaneScanning, AFolderThatCannotTakeThePageStopsTheRunBeforeTheSheetMoves) {
    Scanners::Opened opened = scanners_.open(feeder());
    ASSERT_TRUE(opened.session);
    CountingSheets counting(*opened.session);
    std::atomic<bool> stop{false};
    const ScanResult result = scanPages(counting, {folder_.file(QStringLiteral("gone")), PageFormat::Jpeg, 85}, stop, {});
    EXPECT_EQ(result.end, ScanResult::End::Failed);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->number, 76);
    EXPECT_EQ(counting.sheets, 0);
    EXPECT_TRUE(scanEndText(result).contains(QStringLiteral("没有保存任何页面；下一张将保存为ballot0001.jpg")));
}

TEST_F(SaneScanning, AFullDiskEndsTheRunKeepingEveryWholePage) {
    test::SmallVolume volume(700 * 1024);
    if (!volume.available()) GTEST_SKIP() << volume.skipReason();
    Scanners::Opened opened = scanners_.open(feeder());
    ASSERT_TRUE(opened.session);
    std::atomic<bool> stop{false};
    const ScanResult result = scanPages(*opened.session, {volume.path(), PageFormat::Bitmap, 85}, stop, {});
    ASSERT_EQ(result.end, ScanResult::End::Failed);
    EXPECT_EQ(result.failure->number, 61);
    EXPECT_EQ(result.trouble, ScannerTrouble::None);
    ASSERT_FALSE(result.written.isEmpty());
    EXPECT_EQ(QDir(volume.path()).entryList(QDir::Files | QDir::Hidden), result.written);
    for (const QString& name : result.written) EXPECT_FALSE(QImage(volume.file(name)).isNull()) << name.toStdString();
    EXPECT_EQ(result.nextFile, ballotFileName(static_cast<int>(result.written.size()) + 1, PageFormat::Bitmap));
}

// Pages of its own, each a different picture, given as fast as they are asked for; before
// each page it runs what another program does in the folder meanwhile.
class PagesOfItsOwn final : public ScannerSession {
public:
    PagesOfItsOwn(int pages, int tag, std::function<void(int page)> meanwhile = {})
        : pages_(pages), tag_(tag), meanwhile_(std::move(meanwhile)) {}
    PageRead nextPage() override {
        if (given_ == pages_) return PageRead::end();
        if (meanwhile_) meanwhile_(given_ + 1);
        QImage page(24, 24, QImage::Format_Grayscale8);
        page.fill(static_cast<uint>(tag_ * 20 + given_++));
        page.setDotsPerMeterX(5906);
        page.setDotsPerMeterY(5906);
        return PageRead::of(page);
    }
    void finish() override {}

private:
    int pages_, tag_, given_ = 0;
    std::function<void(int)> meanwhile_;
};

QImage grey(const QString& path) { return QImage(path).convertToFormat(QImage::Format_Grayscale8); }

// Pages are never written over another file: a name taken between the look and the rename
// goes to the next free number, and two scanners into one folder keep every page of both.
TEST(ScanNumbering, APageNeverTakesTheNameOfAnotherFile) {
    test::TempFolder folder;
    std::atomic<bool> stop{false};
    // Another scanner saves ballot0002.bmp while this one is scanning its second sheet.
    PagesOfItsOwn racing(3, 1, [&](int page) {
        if (page == 2) test::writeBytes(folder.file(QStringLiteral("ballot0002.bmp")), "the other scanner's page");
    });
    const ScanResult raced = scanPages(racing, {folder.path(), PageFormat::Bitmap, 85}, stop, {});
    ASSERT_EQ(raced.end, ScanResult::End::PaperDone);
    EXPECT_EQ(raced.written, QStringList({QStringLiteral("ballot0001.bmp"), QStringLiteral("ballot0003.bmp"),
                                          QStringLiteral("ballot0004.bmp")}));
    EXPECT_EQ(test::readBytes(folder.file(QStringLiteral("ballot0002.bmp"))), QByteArray("the other scanner's page"));
    EXPECT_EQ(grey(folder.file(QStringLiteral("ballot0003.bmp"))).pixelColor(0, 0).red(), 21);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);  // no temporary file left

    // Two scanners started together into one folder: twenty pages, twenty files.
    test::TempFolder shared;
    PagesOfItsOwn first(10, 2), second(10, 3);
    ScanResult results[2];
    std::thread other([&] { results[1] = scanPages(second, {shared.path(), PageFormat::Bitmap, 85}, stop, {}); });
    results[0] = scanPages(first, {shared.path(), PageFormat::Bitmap, 85}, stop, {});
    other.join();
    std::set<int> shades;
    for (const ScanResult& result : results) {
        ASSERT_EQ(result.end, ScanResult::End::PaperDone);
        ASSERT_EQ(result.written.size(), 10);
        for (const QString& name : result.written) shades.insert(grey(shared.file(name)).pixelColor(0, 0).red());
    }
    EXPECT_EQ(shades.size(), 20u);
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::Files | QDir::Hidden).size(), 20);
}

TEST(ScanNumbering, AFolderWhoseNumbersAreUsedUpTakesNoFurtherPage) {
    test::TempFolder folder;
    test::writeBytes(folder.file(QStringLiteral("ballot999999998.jpg")), "kept");
    std::atomic<bool> stop{false};
    PagesOfItsOwn pages(3, 1);
    const ScanResult result = scanPages(pages, {folder.path(), PageFormat::Jpeg, 85}, stop, {});
    ASSERT_EQ(result.end, ScanResult::End::Failed);
    EXPECT_EQ(result.written, QStringList{QStringLiteral("ballot999999999.jpg")});
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->number, 58);
    EXPECT_TRUE(result.failure->messageText().contains(QStringLiteral("请换一个文件夹扫描")));
    EXPECT_EQ(test::readBytes(folder.file(QStringLiteral("ballot999999998.jpg"))), QByteArray("kept"));

    // Started again, the run refuses before a sheet moves and the last page stays.
    const QByteArray last = test::readBytes(folder.file(QStringLiteral("ballot999999999.jpg")));
    PagesOfItsOwn more(1, 2);
    const ScanResult refused = scanPages(more, {folder.path(), PageFormat::Jpeg, 85}, stop, {});
    ASSERT_EQ(refused.end, ScanResult::End::Failed);
    EXPECT_EQ(refused.failure->number, 58);
    EXPECT_TRUE(refused.written.isEmpty());
    EXPECT_FALSE(scanEndText(refused).contains(QStringLiteral("下一张将保存为")));
    EXPECT_EQ(test::readBytes(folder.file(QStringLiteral("ballot999999999.jpg"))), last);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
}  // namespace votarel
