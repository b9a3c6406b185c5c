/*
 * Checks the text files that stand beside a count: the review list, the decisions a person made
 * and the names typed for write-ins. They are written, read back and compared, then spoiled by
 * hand to see them refused with error 13. Records hang on the hash of the scan; the file name
 * serves to find one left over from before a scan changed. The later tests turn to what is built
 * on the books: which codes a decision may hold, the verdict it gives, updates from several
 * threads, and the batch that settles plain disagreements.
 */
#include "core/counting/ballot_review.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <thread>

#include "core/base/checksum.h"
#include "core/counting/ballot_decisions.h"
#include "core/counting/write_in_names.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

// Has the form of a SHA-256 in lower-case hex. Other tests write the same hash as 64 capital A's
// to show that case does not matter.
const QString kHash = QString(64, u'a');

// A reading as the review file writes it.
BallotVerdict written(const QString& record) { return verdictOfRecord(record).value(); }

TEST(ReviewFile, ReadsBackWhatItWroteWhateverTheFileNames) {
    test::TempFolder folder;
    // The fifth field is the decided reading and the sixth the reasons. The first ballot has
    // neither, the second has reasons but no decision, and the third has both. That makes the
    // second the one flagged ballot of the three.
    const std::vector<BallotReview> reviews = {
        {QStringLiteral("scan 1.jpg"),
         kHash,
         written(QStringLiteral("1,2,3,4,1,^^")),
         written(QStringLiteral("1,2,3,4,1,^^")),
         {},
         {}},
        // A name that a spreadsheet would take for a formula, one with quotes and commas,
        // and a decided ballot whose reasons stay on record.
        {QStringLiteral("=HYPERLINK(\"x\",\"y\").jpg"),
         kHash,
         written(QStringLiteral("-3,0,0,0,3,")),
         {},
         {},
         {{ReasonKind::BoxUncertain, 1, ReasonBox::A, ReasonMeasure::InkBetween, {24, 12, 35}, {}},
          ballotReason(ReasonKind::BlankPage),
          ballotReason(ReasonKind::DuplicateFile, QStringLiteral("scan 1.jpg"))}},
        {QStringLiteral("'quoted'.bmp"),
         kHash,
         {},
         {},
         written(QStringLiteral("0,0,0,0,1,")),
         {ballotReason(ReasonKind::NotCalibrated)}},
    };
    const QString path = folder.file("r.csv");
    // The log's name begins with an equals sign and the parameter text holds commas, so the
    // closing row is put through the same escaping and quoting as the ballots' rows.
    const CountOrigin origin{QStringLiteral("=选举-log.txt"),
                             kHash,
                             QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5)),
                             QStringLiteral("识读参数P(0)至P(8)：150,4,4,12"),
                             QString(64, u'a'),
                             QString(64, u'b')};
    ASSERT_TRUE(writeReviewFile(path, reviews, origin).ok());
    const QByteArray bytes = test::readBytes(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\xE5\xBA\x8F\xE5\x8F\xB7,"));  // BOM, then 序号
    // The name =HYPERLINK("x","y").jpg gets an apostrophe in front, so that a spreadsheet does not
    // run it. As it holds quotes and commas, the whole field is then quoted and its inner quotes
    // are doubled.
    EXPECT_TRUE(bytes.contains("\"'=HYPERLINK(\"\"x\"\",\"\"y\"\").jpg\""));
    // A record starting with a minus sign gets the apostrophe too. The check accepts it with or
    // without quotes around the field.
    EXPECT_TRUE(bytes.contains(",'-3,0,0,0,3,") || bytes.contains(",\"'-3,0,0,0,3,\""));
    // The row that names the count comes last and has nine fields, the final two empty.
    EXPECT_TRUE(bytes.endsWith(("\r\n统计记录,'=选举-log.txt," + kHash +
                                ",2026-12-14 09:30:05,\"识读参数P(0)至P(8)：150,4,4,12\"," + QString(64, u'a') + u',' +
                                QString(64, u'b') + ",,\r\n")
                                   .toUtf8()));
    const auto read = readReviewFile(path);
    ASSERT_TRUE(read.ok()) << read.error().messageText().toStdString();
    // The comparison covers the apostrophes as well: the one added on writing has to go on
    // reading, while the name 'quoted'.bmp keeps the one it really begins with.
    EXPECT_EQ(read.value().reviews, reviews);
    EXPECT_EQ(read.value().origin, origin);
    EXPECT_FALSE(reviews[1].decided());
    EXPECT_TRUE(reviews[1].flagged());
    EXPECT_FALSE(reviews[2].flagged());  // decided
    EXPECT_EQ(flaggedCount(reviews), 1);

    test::writeBytes(path, "a,b\r\n1,2\r\n");
    // A file that can be opened but is no review file gives 13; one that is not there gives 53, as
    // the end of this test shows.
    EXPECT_EQ(readReviewFile(path).error().number, 13);
    // A record that is no reading makes it no review file either.
    QByteArray spoiled = bytes;
    // One digit becomes a letter and the rows and columns stay whole, so it is the reading of the
    // record that has to refuse the file.
    spoiled.replace("-3,0,0,0,3,", "-3,0,x,0,3,");
    test::writeBytes(path, spoiled);
    EXPECT_EQ(readReviewFile(path).error().number, 13);
    EXPECT_EQ(readReviewFile(folder.file("missing.csv")).error().number, 53);
}

// The review file is taken as a count's only beside the very log it was written with.
TEST(ReviewFile, IsTakenOnlyBesideTheLogItWasWrittenWith) {
    test::TempFolder folder;
    const QString log = folder.file("选举-log.txt"), review = folder.file("选举-复核.csv");
    test::writeBytes(log, "日期:2026/12/14\r\n");
    const std::vector<BallotReview> reviews = {{QStringLiteral("1.jpg"),
                                                kHash,
                                                written(QStringLiteral("1,2,3,4,1,")),
                                                written(QStringLiteral("1,2,3,4,1,")),
                                                {},
                                                {}}};
    const QDateTime started(QDate(2026, 12, 14), QTime(9, 0));
    // Taken from the bytes on disk, so the log has to be written before this line and left alone
    // until the review file has been checked against it.
    const QString logHash = sha256Hex(test::readBytes(log));
    // The parameters and the two project hashes are left empty. readReviewOfCount accepts that,
    // whereas combining ballot boxes refuses a count without those hashes.
    ASSERT_TRUE(writeReviewFile(review, reviews, {QStringLiteral("选举-log.txt"), logHash, started, {}, {}, {}}).ok());
    EXPECT_EQ(readReviewOfCount(review, log).value(), reviews);
    // An upper-case hash, as someone may have typed it, is the same hash.
    ASSERT_TRUE(
        writeReviewFile(review, reviews, {QStringLiteral("选举-log.txt"), logHash.toUpper(), started, {}, {}, {}})
            .ok());
    EXPECT_TRUE(readReviewOfCount(review, log).ok());

    // spoil damages one thing in a pair of files that was good until then, and says is a piece of
    // the message expected for it.
    const struct {
        const char* what;
        std::function<void()> spoil;
        const char* says;
    } cases[] = {
        {"the log rewritten by a later count", [&] { test::writeBytes(log, "日期:2026/12/15\r\n"); }, "不是同一次统计"},
        {"the log gone", [&] { QFile::remove(log); }, "找不到"},
        {"another project's log",
         [&] {
             ASSERT_TRUE(
                 writeReviewFile(review, reviews, {QStringLiteral("其他-log.txt"), logHash, started, {}, {}, {}}).ok());
         },
         "另一个统计记录"},
        {"a review file that names no count",
         [&] {
             QByteArray bytes = test::readBytes(review);
             // Cuts the file where its last row begins. The ballot's row stays complete, so the
             // file can still be read but no longer says which count it belongs to.
             bytes.truncate(bytes.lastIndexOf("统计记录"));
             test::writeBytes(review, bytes);
         },
         "没有记下"},
    };
    // Holds the review file as last written, with the log's hash in capitals, so every restored
    // pair also depends on hashes being compared without regard to case.
    const QByteArray goodReview = test::readBytes(review);
    for (const auto& c : cases) {
        test::writeBytes(log, "日期:2026/12/14\r\n");
        test::writeBytes(review, goodReview);
        // Shows that the restored pair is good before it is spoiled, so the refusal that follows
        // is due to this case alone.
        ASSERT_TRUE(readReviewOfCount(review, log).ok()) << c.what;
        c.spoil();
        const auto refused = readReviewOfCount(review, log);
        ASSERT_FALSE(refused.ok()) << c.what;
        // The missing log gives 13 as well and not 53: what is refused is the review file, which
        // cannot be used without its log.
        EXPECT_EQ(refused.error().number, 13) << c.what;
        EXPECT_TRUE(refused.error().messageText().contains(QString::fromUtf8(c.says))) << c.what;
        EXPECT_TRUE(refused.error().messageText().contains(QStringLiteral("请重新统计"))) << c.what;
    }
    // The count's row is the file's last; rows after it are not a review file's.
    test::writeBytes(review, goodReview + "2,2.jpg," + kHash.toUtf8() + ",1,,,否,否,\r\n");
    EXPECT_EQ(readReviewFile(review).error().number, 13);
}

TEST(Decisions, ABookSavesAndLoadsAndRefusesWhatIsNotOne) {
    test::TempFolder folder;
    const QString path = folder.file("d.tsv");
    EXPECT_TRUE(DecisionBook::load(path).value().empty());  // no file, no decisions

    DecisionBook book;
    // One code for each slot: 1 is for, 2 against, 3 abstain, 5 a write-in and 0 no vote.
    book.set({kHash, QStringLiteral("a.jpg"), {1, 2, 3, 0}});
    book.set({QString(64, u'b'), QStringLiteral("b.jpg"), {3, 3, 3, 5}});
    // A file name holds one decision at a time, so this takes the place of the first one. Two
    // remain, and the hash of the old scan finds nothing any more.
    book.set({QString(64, u'c'), QStringLiteral("a.jpg"), {1, 1, 3, 0}});  // a.jpg decided again after a change
    ASSERT_TRUE(book.save(path).ok());
    const DecisionBook loaded = DecisionBook::load(path).value();
    EXPECT_EQ(loaded.all(), book.all());
    EXPECT_EQ(loaded.all().size(), 2u);
    EXPECT_EQ(loaded.forHash(kHash), nullptr);
    ASSERT_NE(loaded.forHash(QString(64, u'c')), nullptr);
    // Asks whether the book holds a decision under this name for a scan with another hash. It does
    // for the old hash; for the hash the decision was made on, the next check gets null.
    EXPECT_NE(loaded.staleFor(QStringLiteral("a.jpg"), kHash), nullptr);
    EXPECT_EQ(loaded.staleFor(QStringLiteral("a.jpg"), QString(64, u'c')), nullptr);

    // The page decisions stand in the codes field as words, votes decided on a turned page
    // behind them.
    book.set({QString(64, u'd'), QStringLiteral("test-page.jpg"), {}, true, false});
    book.set({QString(64, u'e'), QStringLiteral("upside-down.jpg"), {}, false, true});
    book.set({QString(64, u'f'), QStringLiteral("upside-down-2.jpg"), {1, 0, 0, 0}, false, true});
    // The last field holds the hash of the scan this one repeats. On disk it follows the words and
    // a colon, which is the form checked below.
    book.set({QString(64, u'9'), QStringLiteral("fed-again.jpg"), {}, false, false, QString(64, u'd')});
    ASSERT_TRUE(book.save(path).ok());
    EXPECT_EQ(DecisionBook::load(path).value().all(), book.all());
    EXPECT_TRUE(
        test::readBytes(path).contains(("\tfed-again.jpg\t重复，只计一次:" + QString(64, u'd') + u'\n').toUtf8()));
    EXPECT_TRUE(test::readBytes(path).contains(QStringLiteral("\t不是选票\n").toUtf8()));
    EXPECT_TRUE(test::readBytes(path).contains(QStringLiteral("\t转180°后识读:1,0,0,0\n").toUtf8()));

    // Among the bad lines are a hash that is too short, a name with a path in it, the code 9, a
    // missing or empty codes field, "not a ballot" with votes behind it, and a repeat that names
    // no scan, something that is no hash, or itself.
    for (const char* bad :
         {"xyz\ta.jpg\t1,2\n", "aaaa\ta.jpg\t1\n", "%1\t../a.jpg\t1\n", "%1\ta.jpg\t1,9\n", "%1\ta.jpg\n",
          "%1\ta.jpg\t\n", "%1\ta.jpg\t不是选票:1\n", "%1\ta.jpg\t转180°后识读1,0\n", "%1\ta.jpg\t重复，只计一次\n",
          "%1\ta.jpg\t重复，只计一次:abc\n", "%1\ta.jpg\t重复，只计一次:%1\n"}) {
        // The marker %1 becomes a good hash, so those lines fail for their other fields. The lines
        // without a marker pass through arg unchanged and fail for the hash itself.
        test::writeBytes(path, QString::fromUtf8(bad).arg(kHash).toUtf8());
        const auto failed = DecisionBook::load(path);
        ASSERT_FALSE(failed.ok()) << bad;
        EXPECT_EQ(failed.error().number, 13) << bad;
        EXPECT_TRUE(failed.error().description.contains(QStringLiteral("第1行"))) << bad;
    }
}

TEST(WriteInNames, ABookSavesAndLoadsAndRefusesWhatIsNotOne) {
    test::TempFolder folder;
    const QString path = folder.file("n.tsv");
    EXPECT_TRUE(WriteInBook::load(path).value().empty());
    WriteInBook book;
    book.set({kHash, QStringLiteral("a.jpg"), 11, QStringLiteral("王五")});
    book.set({kHash, QStringLiteral("a.jpg"), 12, QStringLiteral("欧阳 明")});
    // A name belongs to a scan and a slot. The changed a.jpg replaces the entry for slot 11, while
    // slot 12 keeps the old hash, so 王五 is gone from the known names and 欧阳 明 is still there.
    book.set({QString(64, u'b'), QStringLiteral("a.jpg"), 11, QStringLiteral("赵六")});  // a.jpg changed, typed again
    ASSERT_TRUE(book.save(path).ok());
    const WriteInBook loaded = WriteInBook::load(path).value();
    EXPECT_EQ(loaded.all(), book.all());
    EXPECT_EQ(loaded.forSlot(kHash, 11), nullptr);
    EXPECT_EQ(loaded.forSlot(kHash, 12)->name, QStringLiteral("欧阳 明"));
    // Nothing is stored for this hash, but slot 12 of a.jpg has a name typed for an earlier scan,
    // and that is what comes back.
    EXPECT_NE(loaded.staleFor(QStringLiteral("a.jpg"), 12, QString(64, u'c')), nullptr);
    EXPECT_EQ(loaded.knownNames(), (QStringList{QStringLiteral("欧阳 明"), QStringLiteral("赵六")}));

    // Empty, blank, holding a tab, or 31 characters long. The space inside 欧阳 明 above is allowed.
    for (const QString& name : {QString(), QStringLiteral("  "), QStringLiteral("王\t五"), QString(31, u'王')})
        EXPECT_TRUE(writeInNameProblem(name)) << name.toStdString();
    // A line break in the name would split its line in two. save refuses the whole book, and the
    // file still holds what the last good save put there.
    book.set({kHash, QStringLiteral("b.jpg"), 11, QStringLiteral("王\n五")});
    EXPECT_EQ(book.save(path).error().number, 13);  // never a file that cannot be read back
    EXPECT_EQ(WriteInBook::load(path).value().all(), loaded.all());
    // Slot 0, a slot that is no number, an empty name, a path in the file name and a missing
    // field. All have a good hash, so none is refused for that.
    for (const char* bad : {"%1\ta.jpg\t0\t王五\n", "%1\ta.jpg\tx\t王五\n", "%1\ta.jpg\t11\t\n",
                            "%1\t../a.jpg\t11\t王五\n", "%1\ta.jpg\t11\n"}) {
        test::writeBytes(path, QString::fromUtf8(bad).arg(kHash).toUtf8());
        const auto failed = WriteInBook::load(path);
        ASSERT_FALSE(failed.ok()) << bad;
        EXPECT_EQ(failed.error().number, 13) << bad;
        EXPECT_TRUE(failed.error().description.contains(QStringLiteral("第1行"))) << bad;
    }
}

TEST(Decisions, OnlyCodesAWalkCanGiveAreAccepted) {
    const ProjectRecord project = test::drawnFormProject();  // 3 candidates, slot 4 a write-in slot
    const struct {
        std::vector<int> codes;
        bool accepted;
    } cases[] = {
        {{1, 2, 3, 0}, true},  {{1, 2, 4, 5}, true},  {{3, 3, 3, 0}, true},
        {{1, 2, 3}, false},    // too few slots
        {{0, 2, 3, 0}, false}, // a candidate slot always has a vote
        {{5, 2, 3, 0}, false}, // a write-in in a candidate's slot
        {{1, 2, 3, 2}, false}, // a write-in slot is for or unused
    };
    // decisionProblem returns a text when the codes are refused and nothing when they are fine,
    // hence the negation.
    for (const auto& c : cases) EXPECT_EQ(!decisionProblem(project, c.codes).has_value(), c.accepted) << c.codes[0];

    // With two candidates slot 3 is no longer a candidate's, so it may stay unused or hold a
    // write-in, which a three-candidate project would refuse there.
    ProjectRecord twoCandidates = project;
    twoCandidates.candidateCount = 2;
    // Slot 3 unused ends the second row pair, so slot 4 cannot hold a write-in.
    EXPECT_TRUE(decisionProblem(twoCandidates, {1, 2, 0, 5}).has_value());
    EXPECT_FALSE(decisionProblem(twoCandidates, {1, 2, 5, 5}).has_value());
}

TEST(Decisions, TheDecidedVerdictKeepsWhereTheBoxesWereFound) {
    // The third slot has no position in this reading, while the second reading found a box there.
    // The positions in the other two slots differ by one, to show which reading they are taken
    // from.
    const BallotVerdict specified{{{kVoteAbstain, 10, 20, 10, 40}, {kVoteAbstain, 50, 20, 50, 40}, {kNoVote}}};
    const BallotVerdict second{{{kVoteFor, 11, 21, 11, 41}, {kVoteAbstain, 51, 21, 51, 41}, {kVoteWriteIn, 90, 20, 90, 40}}};
    const BallotVerdict decided = decidedVerdict({kVoteFor, kVoteAbstain, kVoteWriteIn}, specified, second);
    // Slots 1 and 2 keep the first reading's 10 and 50 although the second has 11 and 51; slot 3
    // takes 90 from the second, the only one to have it. The record puts the second point before
    // the first, so 10,20,10,40 is written 10,40,10,20, then the code.
    EXPECT_EQ(formatRecord(decided), QStringLiteral("10,40,10,20,1,^50,40,50,20,3,^90,40,90,20,5,"));
    EXPECT_EQ(codesOf(decided), (std::vector<int>{1, 3, 5}));
}

TEST(Decisions, HashesInEitherCaseOneReadingPerScanAndOnlyNamesTheFileCanHold) {
    test::TempFolder folder;
    const QString path = folder.file("d.tsv");
    const QString upper = QString(64, u'A');
    // The file has the hash in capitals and the lookup below uses small letters, so loading has to
    // bring both to one form.
    test::writeBytes(path, (upper + "\ta.jpg\t1,2,3,0\n" + upper + "\ta.jpg\t1,2,3,0\n").toUtf8());
    const auto loaded = DecisionBook::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().messageText().toStdString();
    ASSERT_NE(loaded.value().forHash(kHash), nullptr);  // the same line twice is one decision

    // The comment line is skipped but still numbered, so the two a.jpg lines are 2 and 4. The line
    // for b.jpg between them shows that they need not be neighbours to be compared.
    test::writeBytes(path, ("# x\n" + kHash + "\ta.jpg\t1,2,3,0\n" + QString(64, u'b') + "\tb.jpg\t1,1,1,0\n" + upper +
                            "\ta.jpg\t2,2,3,0\n")
                               .toUtf8());
    const auto contradicting = DecisionBook::load(path);
    ASSERT_FALSE(contradicting.ok());
    EXPECT_EQ(contradicting.error().description, QStringLiteral("裁定文件第2行和第4行对同一张选票的裁定不同：") + path);

    // A name with a tab would split its own line: it is never written.
    DecisionBook book;
    book.set({kHash, QStringLiteral("a\tb.jpg"), {1, 2, 3, 0}});
    // Gives the file known contents first, so the last check can tell that a refused save did not
    // touch it.
    test::writeBytes(path, "unchanged");
    EXPECT_EQ(book.save(path).error().number, 13);
    EXPECT_EQ(test::readBytes(path), QByteArray("unchanged"));
}

TEST(Decisions, ALargeFileLoadsAndFindsEachScan) {
    test::TempFolder folder;
    QByteArray text;
    // The hash is the number itself in hex, padded with zeros to 64 digits, so 39999 ends in 9c3f.
    // Hashes and names all differ, and no line replaces or contradicts another. Comparing every
    // line with all before it would take about 800 million steps.
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("%1\t%2.jpg\t1,2,3,0\n").arg(i, 64, 16, QLatin1Char('0')).arg(i).toUtf8();
    test::writeBytes(folder.file("d.tsv"), text);
    const auto book = DecisionBook::load(folder.file("d.tsv"));
    ASSERT_TRUE(book.ok());
    EXPECT_EQ(book.value().all().size(), 40000u);
    EXPECT_EQ(book.value().forHash(QStringLiteral("%1").arg(39999, 64, 16, QLatin1Char('0')))->fileName, QStringLiteral("39999.jpg"));
}

// Two programs deciding at once (the window and votarel-cli): both keep their decisions.
TEST(Decisions, UpdatesAtOnceEachKeepTheirDecision) {
    test::TempFolder folder;
    const QString path = folder.file("d.tsv");
    std::vector<std::thread> deciders;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop goes on changing it. path is captured by
        // reference, which holds because all threads are joined before it goes out of scope.
        deciders.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) {
                const auto updated = DecisionBook::update(path, [&](DecisionBook& book) {
                    book.set({QStringLiteral("%1").arg(i * 10 + k, 64, 16, QLatin1Char('0')), QStringLiteral("%1-%2.jpg").arg(i).arg(k), {1}});
                    return true;
                });
                EXPECT_TRUE(updated.ok()) << updated.error().messageText().toStdString();
            }
        });
    }
    for (std::thread& decider : deciders) decider.join();
    EXPECT_EQ(DecisionBook::load(path).value().all().size(), 40u);
    // The lock file must not stay behind once the updates are done.
    EXPECT_FALSE(QFile::exists(folder.file(".votarel-decisions.lock")));
}

TEST(Decisions, TheBatchSettlesOnlyPlainDisagreementsAndNeverAPersonsDecision) {
    const ProjectRecord project = test::drawnFormProject();
    // The last number of each slot is its code, so this reads 1, 2, 3. The first reading built
    // below has 2 in slot 1, and that is the disagreement the batch may settle.
    const BallotVerdict second = written(QStringLiteral("1,1,1,1,1,^2,2,2,2,2,^3,3,3,3,3,^"));
    // Reasons as the review file gives them back.
    const auto review = [&](QString name, QChar hash, const char* reasons, bool certain = true) {
        BallotReview r{name,
                       QString(64, hash),
                       written(QStringLiteral("1,1,1,1,2,^2,2,2,2,2,^3,3,3,3,3,^")),
                       second,
                       {},
                       reasonsFromText(QString::fromUtf8(reasons)),
                       certain};
        return r;
    };
    // Of these thirteen only plain.jpg may be settled. A blank or failed page has no plain
    // disagreement, ringed.jpg has only a mark to judge, and the two copies share one hash and are
    // both left to a person.
    const std::vector<BallotReview> reviews = {
        review("plain.jpg", u'1', "第1栏两种识读不一致（反对/赞成）"),
        review("decided.jpg", u'2', "第1栏两种识读不一致（反对/赞成）"),                   // a person decided it
        review("changed.jpg", u'3', "选票文件已改动；第1栏两种识读不一致（反对/赞成）"),  // and the scan changed since
        review("renamed.jpg", u'4', "第1栏两种识读不一致（反对/赞成）"),  // decided under its name before a change
        review("doubtful.jpg", u'5', "第1栏两种识读不一致（反对/赞成）；第2栏赞成框难以判断", false),
        // Certain of its boxes, but a mark on it is for a person to judge.
        review("scribbled.jpg", u'9', "第1栏两种识读不一致（反对/赞成）；第3栏反对框疑似涂改（墨迹占比61.0%，横竖穿过约4笔）"),
        review("ringed.jpg", u'a', "第3栏赞成框外画了圈（方框外至少三边有笔迹，最少的一边14.2%）"),
        review("bridged.jpg", u'b', "第1栏两种识读不一致（反对/赞成）；第2栏一笔划过赞成框和反对框"),
        // A reason a later version wrote, which this one cannot know is safe to settle.
        review("later.jpg", u'c', "第1栏两种识读不一致（反对/赞成）；第1栏赞成框像是印章"),
        review("blank.jpg", u'6', "空白页"),
        review("failed.jpg", u'7', "无法识别（481无效图片）"),
        review("copy1.jpg", u'8', "第1栏两种识读不一致（反对/赞成）"),
        review("copy2.jpg", u'8', "第1栏两种识读不一致（反对/赞成）"),
    };
    // Index 8 is later.jpg. Its second reason has to survive as Unknown: if it were dropped while
    // reading, the ballot would look as plain as the first.
    ASSERT_EQ(reviews[8].reasons.size(), 2u);
    EXPECT_EQ(reviews[8].reasons[1].kind, ReasonKind::Unknown);
    DecisionBook book;
    book.set({QString(64, u'2'), QStringLiteral("decided.jpg"), {2, 2, 3, 0}});
    // The book has this name under another hash than the scan's, so the decision is out of date.
    // It still keeps the batch away, since a person has dealt with that ballot before.
    book.set({QString(64, u'f'), QStringLiteral("renamed.jpg"), {2, 2, 3, 0}});
    const std::vector<BallotDecision> offered = certainSecondReadings(reviews, project, book);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].fileName, QStringLiteral("plain.jpg"));
    // Takes what certainSecondReadings offered, puts it into the book and returns how many there
    // were.
    EXPECT_EQ(takeCertainSecondReadings(reviews, project, book), 1);
    EXPECT_EQ(book.forHash(QString(64, u'2'))->codes, (std::vector<int>{2, 2, 3, 0}));  // the person's stays
    // The second reading covers three slots and the project has four, so the codes are filled up
    // with 0 for the unused write-in slot.
    EXPECT_EQ(book.forHash(QString(64, u'1'))->codes, (std::vector<int>{1, 2, 3, 0}));
    // remove tells whether there was anything to remove, so the same call gives false the second
    // time.
    EXPECT_TRUE(book.remove(QString(64, u'1')));
    EXPECT_FALSE(book.remove(QString(64, u'1')));
    EXPECT_EQ(book.forHash(QString(64, u'1')), nullptr);
}

}  // namespace
}  // namespace votarel
