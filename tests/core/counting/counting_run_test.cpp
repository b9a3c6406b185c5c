/*
 * Runs whole counts over temporary folders of drawn ballots and checks what they leave: tallies,
 * log, review file, reasons for review and errors. The fixture's folder holds the scans and also
 * receives the output; a request is built from the folder's present content, so ballots have to be
 * added before it is made. A fake clock makes the log text repeatable, and observers serve both to
 * record events and to disturb a run at a chosen ballot. Other tests plant odd files, or use hooks
 * and injected faults to hit moments that real timing would rarely give. Those hooks are global,
 * so a test that sets one has to clear it again.
 */
#include "core/counting/counting_run.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <QDir>
#include <QPainter>
#include <QDirIterator>
#include <QFileInfo>
#include <unistd.h>
#include <QFile>
#include <sys/file.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <functional>
#include <numeric>

#include "core/counting/ballot_decisions.h"
#include "core/counting/ballot_review.h"
#include "core/counting/ballot_summary.h"
#include "core/counting/folder_lock.h"
#include "core/base/checksum.h"
#include "core/counting/result_table.h"
#include "core/recognition/ballot_image.h"
#include "core/recognition/second_reading.h"
#include "core/storage/output_file.h"
#include "core/storage/file_listing.h"
#include "core/storage/text_file.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::drawBallot;
using test::SlotMarks;
using test::TempFolder;

// Replays a list of readings in order and then keeps repeating the last one, so a run that asks
// more often than expected still gets a time. Neither list may be empty, because size() - 1 would
// wrap around and the index would run past the end.
class FakeClock final : public Clock {
public:
    QDate today() const override { return QDate(2026, 12, 13); }
    QTime timeOfDay() const override { return times_[std::min<std::size_t>(timeReads_++, times_.size() - 1)]; }
    float secondsSinceMidnight() const override {
        return seconds_[std::min<std::size_t>(secondReads_++, seconds_.size() - 1)];
    }
    std::vector<QTime> times_ = {QTime(9, 0, 0), QTime(9, 0, 12)};
    // The start is rounded to 32400 before the subtraction, so these readings give the 12.5
    // seconds expected in the log.
    std::vector<float> seconds_ = {32400.3f, 32412.5f};

private:
    mutable std::size_t timeReads_ = 0;
    mutable std::size_t secondReads_ = 0;
};

// Nothing is reset between runs: files and failures keep growing when a test counts more than once
// with the same observer. The pair stays at -1, -1 until a run reaches its end.
class RecordingObserver final : public RunObserver {
public:
    void runStarted() override { started = true; }
    void imageStarted(int, int, const QString& fileName) override { files.append(fileName); }
    void runFinished(int ballots, int flagged) override { finished = {ballots, flagged}; }
    void recognitionFailed(int ballot, const QString& fileName, const RuntimeError& error) override {
        failures.append(QStringLiteral("%1 %2 %3").arg(ballot).arg(fileName, error.messageText()));
    }
    bool started = false;
    QStringList files;
    std::pair<int, int> finished{-1, -1};
    QStringList failures;
};

const QLocale kChinese(QLocale::Chinese, QLocale::China);

// Each test gets a fresh folder and observer, since GoogleTest builds a new fixture object for
// every test.
class CountingRunTest : public ::testing::Test {
protected:
    // The picture is written as BMP whatever the name says. A failed ASSERT in here leaves only
    // this helper, not the test that called it.
    void addBallot(const QString& name, const std::vector<SlotMarks>& marks) {
        ASSERT_TRUE(drawBallot(marks).save(folder_.file(name), "BMP"));
    }
    // The file list and the image count in the header lines are taken from the folder at this
    // moment. A ballot added later is unknown to the request, and one removed later is still
    // expected by it.
    RunRequest request(int jobs = 1) const {
        RunRequest r;
        r.project = test::drawnFormProject();
        r.sensitivityText = QStringLiteral("10");
        r.imageFolder = folder_.path();
        r.imageFiles = listBallotFiles(folder_.path()).value();
        r.resultListLines = projectInfoLines(r.project, folder_.path(), r.imageFiles.size());
        r.jobs = jobs;
        return r;
    }
    RunOutcome run(const RunRequest& r) {
        // A new clock for every run makes two runs of the same folder write the same times, which
        // the tests comparing logs depend on.
        FakeClock clock;
        return runCounting(r, observer_, clock, kChinese);
    }
    QStringList logLines() const {
        // The log is stored in GBK, so it has to be decoded before its lines can be compared with
        // the UTF-16 literals.
        return splitLines(decodeGbk(test::readBytes(folder_.file(QStringLiteral("测试-log.txt")))));
    }
    TempFolder folder_;
    RecordingObserver observer_;
};

TEST_F(CountingRunTest, WritesTheLogAndTheResults) {
    const SlotMarks a{true}, b{false, true};
    // The ballots are added out of order on purpose: numbers follow the sorted names, so a1.BMP
    // becomes ballot 1 and b2.bmp ballot 2. An unmarked candidate slot reads as an abstention (3),
    // while the unmarked fourth slot, which has no candidate, reads as 0.
    addBallot(QStringLiteral("b2.bmp"), {a, a, a});           // over the limit of 2: invalid
    addBallot(QStringLiteral("a1.BMP"), {a, b});              // for, against, abstain
    addBallot(QStringLiteral("c3.bmp"), {b, {true, true}, a});  // against, void, for
    const RunOutcome outcome = run(request());
    ASSERT_TRUE(outcome.completed()) << outcome.failure()->messageText().toStdString();
    EXPECT_TRUE(observer_.started);
    EXPECT_EQ(outcome.sensitivity, 10);

    const RunResults& results = outcome.results;
    EXPECT_EQ(results.imageCount, 3);
    EXPECT_FALSE(results.verdicts(0).has_value());
    EXPECT_EQ(voteCodesOf(ballotRecord(results, 1)), (std::vector<int>{1, 2, 3, 0}));  // a1.BMP
    EXPECT_EQ(voteCodesOf(ballotRecord(results, 2)), (std::vector<int>{1, 1, 1, 0}));  // b2.bmp
    // Only a1.BMP counts here. The three votes for on b2.bmp exceed the limit of 2, so that ballot
    // keeps its record but adds nothing to the tally.
    EXPECT_EQ(results.voteCounts.at(1, 1), 1);
    EXPECT_EQ(results.voteCounts.at(1, 2), 1);  // c3: against
    EXPECT_EQ(results.voteCounts.at(2, 4), 1);  // c3: void
    EXPECT_EQ(outcome.resultLines, (QStringList{"姓名||赞成|反对|弃权|废票", "张三:||0001|0001|----|----",
                                                "李四:||----|0001|----|0001", "王五:||0001|----|0001|----"}));

    // The two rule lines in a row are right: one closes the timing block and the other opens the
    // first section of the summary. There is no section for correct ballots, because each of the
    // three falls into another class.
    const QStringList expected = {
        "日期:2026/12/13",
        kRuleLine46,
        "表格信息",
        "表格名称:测试-log.txt",
        "表格类别:测试选票",
        "表格大小:2 X 4",
        "最多人数:4",
        "候选人数:3",
        "应选人数:2",
        "图片位置:" + QDir::toNativeSeparators(folder_.path()),
        "图片数量:3",
        "灵敏度(像素点数):10",
        kRuleLine47,
        "09:00:00[开始处理文件]",
        "文件数:3",
        "09:00:12[文件处理完成}",
        "用时: 12.5 秒",
        kRuleLine47,
        kRuleLine47,
        "[无效的选票共有(1)张]",
        "2,选(3)人,b2.bmp",
        kRuleLine47,
        "[出现弃权的选票共有(1)张]",
        "1,选(1)人,a1.BMP",
        kRuleLine47,
        "[出现作废的选票共有(1)张]",
        "3,选(1)人,c3.bmp",
    };
    EXPECT_EQ(logLines(), expected);
    // Splitting into lines hides the line ends, so the CR LF pair is checked on the raw bytes.
    EXPECT_TRUE(test::readBytes(folder_.file(QStringLiteral("测试-log.txt"))).contains("\r\n"));
    EXPECT_EQ(observer_.files.first(), QStringLiteral("a1.BMP"));
    // An invalid or void ballot is a clear reading and not a doubtful one, so neither raises the
    // second figure.
    EXPECT_EQ(observer_.finished, (std::pair{3, 0}));  // three ballots, none to review
}

TEST_F(CountingRunTest, OneAndTwoThreadsGiveIdenticalResults) {
    const SlotMarks a{true}, b{false, true}, both{true, true};
    const std::vector<std::vector<SlotMarks>> ballots = {{a}, {b, a}, {both}, {}, {a, a, a}, {a, {}, {}, {true, false, true}}};
    // Six patterns over twelve files mean that scan06.bmp to scan11.bmp repeat the marks of the
    // first six. Which of two equal scans is counted must not depend on the number of threads
    // either.
    for (int i = 0; i < 12; ++i) addBallot(QStringLiteral("scan%1.bmp").arg(i, 2, 10, QLatin1Char('0')), ballots[i % ballots.size()]);
    // A scan at twice the working size goes through decoding and the shrink.
    ASSERT_TRUE(drawBallot({{true}, {false, true}}).scaled(988, 1400).save(folder_.file(QStringLiteral("scan99.jpg")), "JPG", 100));

    const RunOutcome single = run(request(1));
    // The second run writes a log of the same name, so the first one has to be read before it
    // starts.
    const QStringList singleLog = logLines();
    const RunOutcome twin = run(request(2));
    ASSERT_TRUE(single.completed() && twin.completed());
    EXPECT_EQ(twin.resultLines, single.resultLines);
    EXPECT_EQ(twin.results.verdicts, single.results.verdicts);
    EXPECT_EQ(twin.results.voteCounts, single.results.voteCounts);
    EXPECT_EQ(logLines(), singleLog);
    // scan99.jpg sorts behind the twelve others and is therefore ballot 13. Its codes show that
    // halving 988 x 1400 to the working size of 494 x 700 keeps the marks readable.
    EXPECT_EQ(voteCodesOf(ballotRecord(single.results, 13)), (std::vector<int>{1, 2, 3, 0}));  // scan99.jpg
}

TEST_F(CountingRunTest, RecognitionFailureIsReportedAndTheRunGoesOn) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    // An empty white page of the working size loads without trouble but has no form to find, so it
    // fails in recognition and not in loading. That difference decides whether the run goes on.
    QImage blank(494, 700, QImage::Format_RGB32);
    blank.fill(qRgb(255, 255, 255));
    ASSERT_TRUE(blank.save(folder_.file(QStringLiteral("2.bmp")), "BMP"));
    addBallot(QStringLiteral("3.bmp"), {{true}, {false, true}});
    const RunOutcome outcome = run(request());
    ASSERT_TRUE(outcome.completed());
    ASSERT_EQ(observer_.failures.size(), 1);
    EXPECT_TRUE(observer_.failures.first().startsWith(QStringLiteral("2 2.bmp 9下标越界")));
    // A failed ballot keeps its number with an empty record, so the ballots after it do not move
    // up. The summary still lists it, with 0 selected.
    EXPECT_EQ(ballotRecord(outcome.results, 2), QString());
    EXPECT_EQ(outcome.results.voteCounts.at(1, 1), 2);
    EXPECT_TRUE(logLines().contains(QStringLiteral("2,选(0)人,2.bmp")));
}

TEST_F(CountingRunTest, AnImageThatCannotBeLoadedEndsTheRunWithoutSummary) {
    // Both thread counts have to end alike. The second pass writes the same three files again and
    // replaces the log of the first.
    for (const int jobs : {1, 2}) {
        addBallot(QStringLiteral("1.bmp"), {{true}});
        // The bytes open like a JPEG and then break off, so the file passes for a picture by its
        // start but cannot be decoded. The length 12 is the four marker bytes plus the eight
        // characters of text.
        test::writeBytes(folder_.file(QStringLiteral("2.jpg")), QByteArray("\xFF\xD8\xFF\xE0 cut off", 12));
        addBallot(QStringLiteral("3.bmp"), {{true}});
        const RunOutcome outcome = run(request(jobs));
        EXPECT_FALSE(outcome.completed());
        ASSERT_TRUE((outcome.failure() != nullptr));
        EXPECT_EQ(outcome.failure()->number, 481);
        EXPECT_TRUE(outcome.failure()->messageText().startsWith(QStringLiteral("481无效图片")));
        EXPECT_EQ(outcome.results.voteCounts.at(1, 1), 1);  // what was counted stays
        const QStringList lines = logLines();
        // The start line is already in the log when the images are read; the closing time and the
        // summary are added only by a run that gets through, so this line remains the last.
        EXPECT_EQ(lines.last(), QStringLiteral("09:00:00[开始处理文件]"));
    }
}

TEST_F(CountingRunTest, AnImageSpoiledDuringTheRunEndsItThere) {
    // Someone spoils the third scan while the second is being counted.
    const struct {
        const char* what;
        std::function<void(const QString&)> spoil;
        QString message;
    } cases[] = {
        {"removed", [](const QString& path) { QFile::remove(path); }, QStringLiteral("53文件未找到")},
        {"truncated", [](const QString& path) { QFile(path).resize(3000); }, QStringLiteral("481无效图片")},
        {"replaced by a folder",
         [](const QString& path) {
             // The file has to go first, because mkdir fails while the name is taken.
             QFile::remove(path);
             QDir().mkdir(path);
         },
         QStringLiteral("75不是普通文件")},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        // Different ballots: copies of one scan would be counted once.
        ASSERT_TRUE(drawBallot({{true}}).save(folder.file(QStringLiteral("1.bmp")), "BMP"));
        ASSERT_TRUE(drawBallot({{true}, {true}}).save(folder.file(QStringLiteral("2.bmp")), "BMP"));
        ASSERT_TRUE(drawBallot({{true}, {false, true}}).save(folder.file(QStringLiteral("3.bmp")), "BMP"));
        // Uses the start of ballot 2 as the signal to do the damage. Ballot 3 is listed by then,
        // but with one thread it has not been loaded, so the moment is the same in every run.
        struct Spoiler final : RunObserver {
            std::function<void()> spoil;
            void imageStarted(int ballot, int, const QString&) override {
                if (ballot == 2) spoil();
            }
        } spoiler;
        const QString victim = folder.file(QStringLiteral("3.bmp"));
        spoiler.spoil = [&] { c.spoil(victim); };
        // Only the folder and the files are replaced. The header lines still describe the
        // fixture's own folder, which does no harm here because just the last line of the log is
        // compared.
        RunRequest r = request(1);
        r.imageFolder = folder.path();
        r.imageFiles = listBallotFiles(folder.path()).value();
        FakeClock clock;
        const RunOutcome outcome = runCounting(r, spoiler, clock, kChinese);
        ASSERT_FALSE(outcome.completed()) << c.what;
        EXPECT_TRUE(outcome.failure()->messageText().startsWith(c.message))
            << c.what << outcome.failure()->messageText().toStdString();
        // All three ballots vote for the first candidate, so a third one slipping into the tally
        // would show as 3.
        EXPECT_EQ(outcome.results.voteCounts.at(1, 1), 2) << c.what;  // the two counted ballots stay
        const QStringList lines = splitLines(decodeGbk(test::readBytes(folder.file(QStringLiteral("测试-log.txt")))));
        EXPECT_EQ(lines.last(), QStringLiteral("09:00:00[开始处理文件]")) << c.what;
    }
}

TEST_F(CountingRunTest, AStopRequestEndsTheRunBeforeTheNextBallotAndKeepsTheLog) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    addBallot(QStringLiteral("2.bmp"), {{true}, {true}});
    addBallot(QStringLiteral("3.bmp"), {{true}, {false, true}});
    // The flag is set from another thread while the second ballot is being started.
    std::atomic<bool> stop{false};
    struct Stopper final : RunObserver {
        std::atomic<bool>* stop = nullptr;
        void imageStarted(int ballot, int, const QString&) override {
            // Joining the thread means the flag is set before the callback returns. Without the
            // join the run might start ballot 3 first, and the result would vary.
            if (ballot == 2) std::thread([this] { *stop = true; }).join();
        }
    } stopper;
    stopper.stop = &stop;
    RunRequest r = request(2);
    // The run keeps reading the flag through this pointer, so the flag has to outlive the call.
    r.stop = &stop;
    FakeClock clock;
    const RunOutcome outcome = runCounting(r, stopper, clock, kChinese);
    ASSERT_FALSE(outcome.completed());
    EXPECT_EQ(outcome.failure()->messageText(), QStringLiteral("18用户中断"));
    // Ballot 2 was already started when the flag was set and is still counted. Ballot 3 also votes
    // for the first candidate, so counting it would give 3.
    EXPECT_EQ(outcome.results.voteCounts.at(1, 1), 2);  // the ballots read before the stop
    EXPECT_EQ(logLines().last(), QStringLiteral("09:00:00[开始处理文件]"));
    EXPECT_FALSE(QFile::exists(folder_.file(QStringLiteral("测试-复核.csv"))));
}

TEST_F(CountingRunTest, FailuresBeforeAnyImage) {
    addBallot(QStringLiteral("1.bmp"), {});
    addBallot(QStringLiteral("2.bmp"), {});

    RunRequest noProject = request();
    // Without a project name the run does not even begin: it reports itself as not started and the
    // observer hears nothing.
    noProject.project.projectName.clear();
    const RunOutcome nothing = run(noProject);
    EXPECT_FALSE(nothing.started());
    EXPECT_FALSE(observer_.started);

    RunRequest tooSensitive = request();
    // The number does not fit, and the text is converted before the log is opened, so this failure
    // leaves no file behind.
    tooSensitive.sensitivityText = QStringLiteral("99999");
    EXPECT_EQ(run(tooSensitive).failure()->messageText(), QStringLiteral("6溢出"));
    EXPECT_FALSE(QFile::exists(folder_.file(QStringLiteral("测试-log.txt"))));

    RunRequest emptySensitivity = request();
    // An empty text is no error but means 0, and the run goes through and writes its log.
    emptySensitivity.sensitivityText = QString();
    EXPECT_EQ(run(emptySensitivity).sensitivity, 0);
    EXPECT_TRUE(logLines().contains(QStringLiteral("灵敏度(像素点数):0")));

    // A folder where the log should be: the log cannot be created.
    QFile::remove(folder_.file(QStringLiteral("测试-log.txt")));
    QDir(folder_.path()).mkdir(QStringLiteral("测试-log.txt"));
    // Taken after the obstacle is in place, with hidden entries included. Comparing it with the
    // listing after the run shows that neither a lock nor a half-written file stays behind.
    const QStringList before = QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const RunOutcome blocked = run(request());
    EXPECT_FALSE(blocked.completed());
    EXPECT_EQ(blocked.failure()->number, 75);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // The obstacle goes away again so that the next two requests fail for their own reasons.
    QDir(folder_.path()).rmdir(QStringLiteral("测试-log.txt"));

    RunRequest tooMany = request();
    // One more than 32767, the highest ballot number. The files need not exist, since the number
    // of images is checked before one is opened.
    tooMany.imageFiles = QStringList(32768, QStringLiteral("x.bmp"));
    const RunOutcome refused = run(tooMany);
    EXPECT_EQ(refused.failure()->messageText(), QStringLiteral("6文件夹中的图片超过32767张，请分成几个文件夹统计"));

    RunRequest noSlots = request();
    noSlots.project.maxPersons = 0;
    EXPECT_EQ(run(noSlots).failure()->number, 9);
}

TEST_F(CountingRunTest, ALinkPlantedUnderTheLogsNameIsReplacedNeverFollowed) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    TempFolder elsewhere;
    const QString victim = elsewhere.file(QStringLiteral("victim.txt"));
    test::writeBytes(victim, "someone else's file");
    // Writing through the link would overwrite the file in the other folder. The run has to put a
    // new file under the name instead, which also ends the link.
    ASSERT_TRUE(QFile::link(victim, folder_.file(QStringLiteral("测试-log.txt"))));
    ASSERT_TRUE(run(request()).completed());
    EXPECT_EQ(test::readBytes(victim), QByteArray("someone else's file"));
    EXPECT_FALSE(QFileInfo(folder_.file(QStringLiteral("测试-log.txt"))).isSymLink());
    EXPECT_TRUE(logLines().contains(QStringLiteral("文件数:1")));
}

TEST_F(CountingRunTest, ProjectNamesThatLeaveThePictureFolderAreRefused) {
    // The picture folder two levels down, so that a log escaping upwards would land in view.
    TempFolder outer;
    ASSERT_TRUE(QDir(outer.path()).mkpath(QStringLiteral("a/scans")));
    const QString scans = outer.file(QStringLiteral("a/scans"));
    ASSERT_TRUE(drawBallot({{true}}).save(scans + QStringLiteral("/1.bmp"), "BMP"));
    // The names cover relative ways up, an absolute path, both kinds of separator, the bare parent
    // folder and a line break. From a/scans, ../../x would land directly in the outer folder,
    // still inside the tree searched below.
    const QString names[] = {QStringLiteral("../x"), QStringLiteral("../../x"), outer.file(QStringLiteral("x")),
                             QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral(".."),
                             QStringLiteral("x\ny")};
    for (const QString& name : names) {
        RunRequest r = request();
        r.imageFolder = scans;
        r.imageFiles = listBallotFiles(scans).value();
        r.project.projectName = name;
        // The log name is a field of its own in the project and has to follow the name, or the
        // path under test would never reach the log.
        r.project.logFileName = name + QStringLiteral("-log.txt");
        const RunOutcome outcome = run(r);
        ASSERT_NE(outcome.failure(), nullptr) << name.toStdString();
        EXPECT_TRUE(outcome.failure()->description.startsWith(QStringLiteral("项目名称"))) << name.toStdString();
    }
    QStringList files;
    // Searches the whole tree, hidden files included, so a log, lock or temporary file in the
    // wrong place would appear next to the one scan.
    for (QDirIterator it(outer.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files.append(QDir(outer.path()).relativeFilePath(it.next()));
    EXPECT_EQ(files, QStringList{QStringLiteral("a/scans/1.bmp")});
}

TEST_F(CountingRunTest, BallotFilesTheLogCannotNameAreRefusedNeverSkipped) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    const QByteArray scan = test::readBytes(folder_.file(QStringLiteral("1.bmp")));
    // The GBK literals are split before the digit because a hex escape takes in every hex digit
    // that follows it. In the messages a line break inside a name is shown as a question mark, so
    // that the message stays on one line.
    const struct {
        const char* what;
        QList<QByteArray> names;  // file names as bytes on the disk
        QString message;
    } cases[] = {
        {"GBK names from another machine", {"\xB5\xDA" "1\xD5\xC5.jpg", "\xB5\xDA" "2\xD5\xC5.bmp"},
         QStringLiteral("有2个图片文件的名称无法统计")},
        {"a comma", {"a,b.bmp"}, QStringLiteral("有1个图片文件的名称无法统计，例如“a,b.bmp”：文件名中不能含有逗号、制表符或换行符")},
        {"a line feed", {"a\nb.bmp"}, QStringLiteral("有1个图片文件的名称无法统计，例如“a?b.bmp”")},
        {"a carriage return", {"a\rb.bmp"}, QStringLiteral("有1个图片文件的名称无法统计，例如“a?b.bmp”")},
        {"a character GBK lacks", {"\xF0\x9F\x98\x80.bmp"}, QStringLiteral("有1个图片文件的名称无法统计，例如“😀.bmp”：字符“😀”")},
    };
    for (const auto& c : cases) {
        for (const QByteArray& name : c.names) test::writeFileNamedByBytes(folder_.path(), name, scan);
        const RunRequest r = request();
        // The listing keeps names that cannot be used, and the refusal comes from the run.
        // Dropping them in the listing would leave ballots uncounted without a word.
        EXPECT_EQ(r.imageFiles.size(), 1 + c.names.size()) << c.what;  // every ballot file is listed
        const RunOutcome outcome = run(r);
        ASSERT_NE(outcome.failure(), nullptr) << c.what;
        EXPECT_TRUE(outcome.failure()->messageText().startsWith(QStringLiteral("5") + c.message))
            << c.what << ": " << outcome.failure()->messageText().toStdString();
        EXPECT_FALSE(QFile::exists(folder_.file(QStringLiteral("测试-log.txt")))) << c.what;
        // Removed by the bytes they were made with, because a name that is not valid UTF-8 may not
        // survive the way through QString.
        for (const QByteArray& name : c.names) ::unlink((QFile::encodeName(folder_.path()) + '/' + name).constData());
    }
}

TEST_F(CountingRunTest, OneCountAtATimeInAFolder) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    {
        const FolderLock other(folder_.path());  // another window or votarel-cli is counting here
        const RunOutcome refused = run(request());
        ASSERT_NE(refused.failure(), nullptr);
        // The message names the holder's process. Here that is the test itself, since a lock taken
        // by the same process refuses the run as well.
        EXPECT_EQ(refused.failure()->messageText(),
                  QStringLiteral("75另一个统计正在使用这个图片文件夹（进程%1），请等它结束后再统计").arg(QCoreApplication::applicationPid()));
        EXPECT_FALSE(QFile::exists(folder_.file(QStringLiteral("测试-log.txt"))));
    }
    // A lock left behind by a process that died holds nothing.
    test::writeBytes(folder_.file(kFolderLockName), "999999\n");
    ASSERT_TRUE(run(request()).completed());
    EXPECT_FALSE(QFile::exists(folder_.file(kFolderLockName)));  // the run removes its lock
}

// A holder that lets go just as the lock is won removes the file that was locked: the lock
// is taken again on the file now under the name, so that it holds what others will open.
TEST_F(CountingRunTest, ALockWonOnAFileReplacedUnderItIsTakenAgain) {
    int replaced = 0;
    setLockWonHookForTesting([&](const QString& path) {
        // Replaces the file on the first win only. Doing it each time would take the file away
        // again after every new attempt.
        if (replaced++ > 0) return;
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        test::writeBytes(path, "");
    });
    {
        const FolderLock lock(folder_.path());
        // The hook refers to a local variable and is cleared as soon as the lock exists, so no
        // later lock can call it.
        setLockWonHookForTesting({});
        EXPECT_EQ(replaced, 2);  // won twice: on the removed file, then on the one under the name
        EXPECT_EQ(test::readBytes(folder_.file(kFolderLockName)), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        // flock belongs to the open file and not to the process, so a second open in this same
        // process competes for the lock just as another program would.
        const int other = ::open(QFile::encodeName(folder_.file(kFolderLockName)).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);  // held: nobody else takes it
        ::close(other);
    }
    EXPECT_FALSE(QFile::exists(folder_.file(kFolderLockName)));
}

// A count cut off after its log was put in place but before its review file was written
// (here: the device fails right after the log) leaves the earlier count's review file beside
// a log it does not belong to; review must not take it for this count's.
TEST_F(CountingRunTest, AReviewFileBesideAnotherCountsLogIsRefused) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    const RunOutcome first = run(request());
    ASSERT_TRUE(first.completed());
    ASSERT_TRUE(readReviewOfCount(first.reviewPath, first.logPath).ok());
    // The review file also names the bounds the ballots were read by, the run's sensitivity among them.
    RecognitionParameters used = request().project.recogParams;
    // The request gives the sensitivity as the text 10, and this value replaces the one in the
    // project's parameters. The expected bounds have to be built in the same way.
    used.sensitivity = 10;
    EXPECT_EQ(readReviewFile(first.reviewPath).value().origin->bounds, readingBoundsText(used));
    EXPECT_TRUE(readingBoundsText(used).contains(QStringLiteral(",10,")));
    const QByteArray firstLog = test::readBytes(first.logPath), firstReview = test::readBytes(first.reviewPath);

    addBallot(QStringLiteral("2.bmp"), {{false, true}});
    // A complete second count is run only to learn how long its log is. That length then places
    // the fault exactly behind the log and before the review file.
    const qint64 secondLogSize = [&] {
        const RunOutcome whole = run(request());  // the same clock writes the same log again below
        EXPECT_TRUE(whole.completed());
        return test::readBytes(whole.logPath).size();
    }();
    // Puts the first count's files back, so that the run that gets cut off meets the state an
    // earlier count would have left.
    test::writeBytes(first.logPath, firstLog);
    test::writeBytes(first.reviewPath, firstReview);
    setWriteFaultForTesting(WriteFault{secondLogSize, EIO});
    const RunOutcome cut = run(request());
    // Cleared before the first check, because a failing ASSERT leaves the test and the fault would
    // reach the tests after it.
    setWriteFaultForTesting(std::nullopt);
    ASSERT_FALSE(cut.completed());
    EXPECT_EQ(cut.failure()->number, 57);
    // Both halves matter: a new log beside the old review file is the very mixture that reading
    // has to refuse. An unchanged log would make the next check meaningless.
    ASSERT_NE(test::readBytes(first.logPath), firstLog);  // the second count's log is in place
    EXPECT_EQ(test::readBytes(first.reviewPath), firstReview);
    const auto refused = readReviewOfCount(first.reviewPath, first.logPath);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().number, 13);
    EXPECT_TRUE(refused.error().messageText().contains(QStringLiteral("不是同一次统计"))) << refused.error().messageText().toStdString();

    const RunOutcome again = run(request());
    ASSERT_TRUE(again.completed());
    EXPECT_EQ(readReviewOfCount(again.reviewPath, again.logPath).value().size(), 2u);
}

// A folder read only in part must never be counted as the whole folder.
TEST_F(CountingRunTest, AFolderThatCannotBeListedToItsEndIsAFailure) {
    for (int i = 1; i <= 5; ++i) addBallot(QStringLiteral("%1.bmp").arg(i), {{true}});
    // With five scans in the folder, 0 breaks the listing before anything is read and 3 breaks it
    // midway. In neither case may the names already seen be returned as a result.
    for (const int after : {0, 3}) {
        setListingFaultForTesting(ListingFault{after, EIO});
        const auto listed = listBallotFiles(folder_.path());
        setListingFaultForTesting(std::nullopt);
        ASSERT_FALSE(listed.ok()) << after;
        EXPECT_EQ(listed.error().messageText(), QStringLiteral("57设备 I/O 错误")) << after;
    }
    EXPECT_EQ(listBallotFiles(folder_.file(QStringLiteral("missing"))).error().number, 76);
    EXPECT_EQ(listBallotFiles(folder_.path()).value().size(), 5);

    // A folder its user may write into but not read (mode 0300), as an ordinary user: the
    // folder is given to nobody when the tests run as root.
    const QByteArray folder = QFile::encodeName(folder_.path());
    // Root may read a folder whatever its mode says, so the check would prove nothing as root. The
    // folder changes owner and a child process takes on that user.
    const bool asRoot = ::getuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(folder.constData(), 0300), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is given up first, since after setuid the process no longer has the right to
        // change it. All this happens in a child because the step cannot be undone. Its exit code
        // carries the result: 0 as expected, 1 for another answer, 3 if the user could not be
        // changed.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const auto refused = listBallotFiles(folder_.path());
        ::_exit(!refused.ok() && refused.error().number == 70 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(folder.constData(), 0700);
    // Mode and owner are restored before the child's result is checked, so the temporary folder
    // can be cleared away even when a check fails.
    if (asRoot) {
        ASSERT_EQ(::chown(folder.constData(), 0, 0), 0);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a folder that cannot be read lists as refused (70), not as empty";
}

TEST_F(CountingRunTest, EntriesNamedLikeScansThatAreNotFilesAreRefusedByName) {
    addBallot(QStringLiteral("ballot0001.bmp"), {{true}});
    addBallot(QStringLiteral("ballot0002.bmp"), {{true}});
    // Every case makes its entry under this one name; the second name is needed only for the loop,
    // where the two links point at each other.
    const QByteArray entry = QFile::encodeName(folder_.file(QStringLiteral("ballot0003.jpg")));
    const QByteArray loop = QFile::encodeName(folder_.file(QStringLiteral("loop.jpg")));
    const struct {
        const char* what;
        std::function<bool()> make;
        const char* kind;
    } cases[] = {
        {"a pipe", [&] { return ::mkfifo(entry.constData(), 0644) == 0; }, "是管道"},
        {"a device", [&] { return ::symlink("/dev/null", entry.constData()) == 0; }, "是设备"},
        {"a dangling link", [&] { return ::symlink("/nonexistent/ballot.jpg", entry.constData()) == 0; }, "是指向不存在文件的链接"},
        {"a link loop", [&] { return ::symlink(loop.constData(), entry.constData()) == 0 && ::symlink(entry.constData(), loop.constData()) == 0; },
         "是循环的链接"},
        {"a socket",
         [&] {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The path has to fit the fixed length of sun_path. A longer one would be cut off
             // here and the socket made under another name.
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", entry.constData());
             // bind creates the entry in the folder, and it stays there after the socket is
             // closed, which is what the case needs.
             const bool made = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(s);
             return made;
         },
         "是套接字"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.make()) << c.what;
        const RunRequest r = request();
        EXPECT_TRUE(r.imageFiles.contains(QStringLiteral("ballot0003.jpg"))) << c.what;
        const RunOutcome outcome = run(r);
        ASSERT_NE(outcome.failure(), nullptr) << c.what;
        // The loop consists of two links that are both named like scans, so it counts as 2 and the
        // other kinds as 1. Wrapping the literal in std::string compares the text and not the
        // pointers.
        EXPECT_TRUE(outcome.failure()->messageText().startsWith(
            QStringLiteral("75有%1个以选票图片命名的项目不是可以读取的文件，例如“ballot0003.jpg”%2")
                .arg(c.what == std::string("a link loop") ? 2 : 1)
                .arg(QString::fromUtf8(c.kind))))
            << c.what << ": " << outcome.failure()->messageText().toStdString();
        // Both names are removed after each case so that the next can use them. For the cases
        // without a second link that unlink simply fails, which is harmless.
        EXPECT_FALSE(QFile::exists(folder_.file(QStringLiteral("测试-log.txt")))) << c.what;
        ::unlink(entry.constData());
        ::unlink(loop.constData());
    }
}

TEST_F(CountingRunTest, APictureThatCannotBeABallotIsAFailedReadingAndTheCountGoesOn) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    addBallot(QStringLiteral("3.bmp"), {{true}, {true}});
    // The height is 100 times the width, far over the limit of 20. The file itself is a sound
    // picture, so loading succeeds and only this ballot fails.
    QImage strip(20, 2000, QImage::Format_Grayscale8);
    strip.fill(255);
    ASSERT_TRUE(strip.save(folder_.file(QStringLiteral("2.bmp")), "BMP"));
    const RunOutcome outcome = run(request());
    ASSERT_TRUE(outcome.completed()) << outcome.failure()->messageText().toStdString();
    // The reviews are indexed from 0 while records and verdicts are numbered from 1, so reviews[1]
    // belongs to ballot 2.
    ASSERT_EQ(outcome.results.reviews.size(), 3u);
    EXPECT_TRUE(outcome.results.reviews[1].flagged());
    ASSERT_EQ(outcome.results.reviews[1].reasons.size(), 1u);
    EXPECT_EQ(outcome.results.reviews[1].reasons[0].kind, ReasonKind::Unreadable);
    EXPECT_TRUE(reasonText(outcome.results.reviews[1].reasons[0]).contains(QStringLiteral("高度超过宽度的20倍")));
    // An unreadable ballot still has its SHA-256, 64 hex digits long. Decisions are filed under
    // that value, so it is needed even when nothing could be read.
    EXPECT_EQ(outcome.results.reviews[1].sha256.size(), 64);
    EXPECT_EQ(outcome.results.voteCounts.at(1, 1), 2);
    EXPECT_EQ(observer_.failures.size(), 1);
    const ResultTable table = makeResultTable(test::drawnFormProject(), outcome.results);
    // The unreadable ballot is part of the 3 counted and has a figure of its own, but the classes
    // add up to only 2.
    EXPECT_EQ(table.figures.counted, 3);
    EXPECT_EQ(table.figures.unreadable, 1);
    // The unreadable one is in no class of the ballots read (the correct ones least of all).
    EXPECT_EQ(std::accumulate(table.figures.classes.begin(), table.figures.classes.end(), 0), 2);
    EXPECT_TRUE(figureLines(table.figures).contains(QStringLiteral("无法识别：1张")));
}

TEST_F(CountingRunTest, CopiesOfOneScanAreCountedOnceAndAllGoBeforeAPerson) {
    addBallot(QStringLiteral("a.bmp"), {{true}});
    addBallot(QStringLiteral("b.bmp"), {{false, true}});
    ASSERT_TRUE(QFile::copy(folder_.file(QStringLiteral("a.bmp")), folder_.file(QStringLiteral("c.bmp"))));
    ASSERT_TRUE(QFile::copy(folder_.file(QStringLiteral("a.bmp")), folder_.file(QStringLiteral("d.bmp"))));
    const RunOutcome outcome = run(request());
    ASSERT_TRUE(outcome.completed()) << outcome.failure()->messageText().toStdString();
    const RunResults& results = outcome.results;
    // The first file in name order stands for the sheet and the copies add nothing. The first
    // lists every copy, while each copy names just the first.
    EXPECT_EQ(results.voteCounts.at(1, 1), 1);  // a.bmp once
    EXPECT_EQ(results.voteCounts.at(1, 2), 1);  // b.bmp
    EXPECT_EQ(reasonsText(results.reviews[0].reasons), QStringLiteral("重复的选票文件（与c.bmp相同）；重复的选票文件（与d.bmp相同）"));
    EXPECT_EQ(results.reviews[2].reasons, std::vector{duplicateReason(QStringLiteral("a.bmp"))});
    EXPECT_EQ(results.reviews[3].reasons, std::vector{duplicateReason(QStringLiteral("a.bmp"))});
    EXPECT_FALSE(results.reviews[1].flagged());
    // The counted original is flagged along with its two copies; only b.bmp needs no look.
    EXPECT_EQ(flaggedCount(results.reviews), 3);
    EXPECT_EQ(ballotRecord(results, 3), QString());
    const ResultTable table = makeResultTable(test::drawnFormProject(), results);
    // Of four files two are copies, which are left out of the counted ballots and shown in a
    // figure of their own.
    EXPECT_EQ(table.figures.counted, 2);
    EXPECT_EQ(table.figures.duplicates, 2);
    EXPECT_TRUE(figureLines(table.figures).contains(QStringLiteral("重复的选票文件（未计入）：2张")));
}

// One sheet fed through the scanner twice is two files of different bytes: its strokes
// tell it. Both scans go before a person; decided, the rescan is counted once, and only
// while the scan it repeats is counted before it.
TEST_F(CountingRunTest, OneSheetScannedTwiceGoesBeforeAPersonAndIsCountedOnceWhenDecided) {
    const QImage sheet = drawBallot({{true}, {true}, {false, true}});
    ASSERT_TRUE(sheet.save(folder_.file(QStringLiteral("a.bmp")), "BMP"));
    addBallot(QStringLiteral("b.bmp"), {{true}, {true}, {true}});
    // Fed again: three pixels across and two down on the glass, saved as a JPEG.
    QImage again(sheet.size(), QImage::Format_RGB32);
    // A new QImage has undefined content, so it is filled before the shifted sheet leaves a strip
    // uncovered at the left and the top.
    again.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so the drawing is finished before
    // the image is saved.
    QPainter(&again).drawImage(QPoint(3, 2), sheet);
    ASSERT_TRUE(again.save(folder_.file(QStringLiteral("c.jpg")), "JPG", 80));

    RunOutcome outcome = run(request());
    ASSERT_TRUE(outcome.completed()) << outcome.failure()->messageText().toStdString();
    const auto rescan = [](const char* other) {
        return ballotReason(ReasonKind::PossibleRescan, QString::fromUtf8(other));
    };
    EXPECT_EQ(outcome.results.reviews[0].reasons, std::vector{rescan("c.jpg")});
    EXPECT_TRUE(outcome.results.reviews[1].reasons.empty());  // marked by another hand
    EXPECT_EQ(outcome.results.reviews[2].reasons, std::vector{rescan("a.bmp")});
    // Reads the outcome by reference, so each call gives the figure of the latest run.
    const auto counted = [&] { return makeResultTable(test::drawnFormProject(), outcome.results).figures.counted; };
    EXPECT_EQ(counted(), 3);  // both, until a person decides
    EXPECT_EQ(reasonsText(outcome.results.reviews[2].reasons), QStringLiteral("可能是同一张选票的重复扫描（与a.bmp）"));

    const QString decisions = folder_.file(QStringLiteral("测试-裁定.tsv"));
    DecisionBook book;
    // The decision is filed under the content hash of the rescan and points to the other scan by
    // its hash. The file name is carried along but is not what the lookup below uses.
    BallotDecision decision{outcome.results.reviews[2].sha256, QStringLiteral("c.jpg"), {}};
    decision.sameSheetAs = outcome.results.reviews[0].sha256;
    book.set(decision);
    ASSERT_TRUE(book.save(decisions));
    EXPECT_EQ(DecisionBook::load(decisions).value().forHash(decision.sha256)->sameSheetAs, decision.sameSheetAs);

    outcome = run(request());
    ASSERT_TRUE(outcome.completed());
    // Three files with one of them decided to be a rescan leave 2. The decision also takes away
    // the reason on the scan it repeats, so nothing stays flagged.
    EXPECT_EQ(counted(), 2);
    EXPECT_EQ(outcome.results.counting[2], BallotCounting::Duplicate);
    EXPECT_EQ(outcome.results.reviews[2].sameSheetAs, decision.sameSheetAs);
    EXPECT_TRUE(outcome.results.reviews[0].reasons.empty());
    EXPECT_EQ(flaggedCount(outcome.results.reviews), 0);
    // The review file keeps the decision, so combining boxes leaves the rescan out too.
    const auto review = readCountReview(outcome.reviewPath, outcome.logPath);
    ASSERT_TRUE(review);
    EXPECT_EQ(review.value().reviews[2].sameSheetAs, decision.sameSheetAs);

    // The scan it repeats gone, the rescan is the sheet's only scan: counted, and said why.
    ASSERT_TRUE(QFile::remove(folder_.file(QStringLiteral("a.bmp"))));
    outcome = run(request());
    ASSERT_TRUE(outcome.completed());
    // The figure is 2 again but stands for other ballots: b.bmp and c.jpg, which has moved up to
    // index 1. The decision now refers to a scan that is not there, and the review says so instead
    // of dropping the ballot.
    EXPECT_EQ(counted(), 2);
    EXPECT_EQ(outcome.results.counting[1], BallotCounting::Read);
    ASSERT_EQ(outcome.results.reviews[1].reasons.size(), 1U);
    EXPECT_EQ(outcome.results.reviews[1].reasons[0].kind, ReasonKind::DecisionUnusable);
}

// A name written in the strip below a box is kept with the marks: two marks and a name are
// enough to tell a sheet scanned twice, and two voters who marked alike but wrote other
// names are told apart.
TEST_F(CountingRunTest, ANameWrittenInTellsItsSheet) {
    // The hand number changes the shape of the strokes but not their place. For i = 1, hand 1
    // gives the point (a.x - 9, a.y + 63) and hand 2 gives (a.x - 8, a.y + 68). The image is
    // passed by value, so the caller's drawing stays as it was.
    const auto withName = [](QImage image, int hand) {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 2));
        const test::Point a = test::boxA(4);
        QPolygon strokes;
        for (int i = 0; i < 9; ++i)
            strokes << QPoint(a.x - 13 + 3 * i + (i * hand) % 3, a.y + 48 + ((i * (hand + 2)) % 5) * 5);
        painter.drawPolyline(strokes);
        painter.drawLine(a.x - 10, a.y + 72 - 2 * hand, a.x + 11, a.y + 58 + hand);
        return image;
    };
    const QImage sheet = withName(drawBallot({{true}, {}, {}, {true}}), 1);
    ASSERT_TRUE(sheet.save(folder_.file(QStringLiteral("a.bmp")), "BMP"));
    ASSERT_TRUE(withName(drawBallot({{true}, {}, {}, {true}}), 2).save(folder_.file(QStringLiteral("b.bmp")), "BMP"));
    QImage again(sheet.size(), QImage::Format_RGB32);
    again.fill(Qt::white);
    QPainter(&again).drawImage(QPoint(2, 3), sheet);
    ASSERT_TRUE(again.save(folder_.file(QStringLiteral("c.jpg")), "JPG", 85));

    const RunOutcome outcome = run(request());
    ASSERT_TRUE(outcome.completed()) << outcome.failure()->messageText().toStdString();
    // The index counts from 0. Only rescan reasons are collected, so another reason on the same
    // ballot would not disturb the comparison.
    const auto rescans = [&](std::size_t ballot) {
        QStringList named;
        for (const BallotReason& reason : outcome.results.reviews[ballot].reasons)
            if (reason.kind == ReasonKind::PossibleRescan) named.append(reason.detail);
        return named;
    };
    EXPECT_EQ(rescans(0), QStringList{QStringLiteral("c.jpg")});
    EXPECT_TRUE(rescans(1).isEmpty());  // the same boxes, another name
    EXPECT_EQ(rescans(2), QStringList{QStringLiteral("a.bmp")});
}

// Another program rewriting a scan while it is read: never half one ballot, half another.
TEST_F(CountingRunTest, AScanRewrittenWhileItIsReadIsReadAgainOrRefused) {
    addBallot(QStringLiteral("1.bmp"), {{true}, {true}});
    addBallot(QStringLiteral("2.bmp"), {{true}, {true}});
    const QString target = folder_.file(QStringLiteral("2.bmp"));
    const QByteArray other = [] {
        TempFolder scratch;
        EXPECT_TRUE(drawBallot({{false, true}, {false, true}, {false, true}}).save(scratch.file("x.bmp"), "BMP"));
        return test::readBytes(scratch.file("x.bmp"));
    }();
    // Both versions have the same length, so the size of the file cannot give the change away.
    ASSERT_EQ(other.size(), test::readBytes(target).size());
    // The file's times move on a clock tick; the rewrite comes a few ticks after the look.
    const auto rewrite = [&] {
        QThread::msleep(30);
        // Opened without truncation, so the same file is overwritten in place and keeps its
        // length. It is closed when the lambda ends, before the reading goes on.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(other);
    };
    int rewrites = 0;
    setFileReadHookForTesting([&](const QString& path) {
        // Disturbs only the first reading, while the counter goes up each time. A value of at
        // least 2 therefore proves that the file was read again.
        if (path == target && rewrites++ == 0) rewrite();
    });
    const RunOutcome reread = run(request());
    ASSERT_TRUE(reread.completed());
    EXPECT_GE(rewrites, 2);
    // These are the codes of the rewritten ballot. The old content matched 1.bmp and would have
    // been set aside as a copy with an empty record.
    EXPECT_EQ(voteCodesOf(ballotRecord(reread.results, 2)), (std::vector<int>{2, 2, 2, 0}));
    // The hash has to come from the same bytes as the votes, or a decision filed under it would
    // apply to another ballot.
    EXPECT_EQ(reread.results.reviews[1].sha256, sha256Hex(other));

    setFileReadHookForTesting([&](const QString& path) {
        // Now every reading is disturbed. The bytes written are the ones already there, so the
        // content no longer changes, yet the file never holds still and the run gives up with an
        // error instead of trying forever.
        if (path == target) rewrite();
    });
    const RunOutcome refused = run(request());
    // The hook refers to locals of this test and is removed before the first check that could
    // leave it early.
    setFileReadHookForTesting({});
    ASSERT_NE(refused.failure(), nullptr);
    EXPECT_EQ(refused.failure()->messageText(), QStringLiteral("75选票文件在读取时不断被改动：") + target);
}

}  // namespace
}  // namespace votarel
