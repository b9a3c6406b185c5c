#include "core/counting/ballot_review.h"

#include <gtest/gtest.h>

#include "core/counting/ballot_decisions.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

const QString kHash = QString(64, u'a');

TEST(ReviewFile, ReadsBackWhatItWroteWhateverTheFileNames) {
    test::TempFolder folder;
    const std::vector<BallotReview> reviews = {
        {QStringLiteral("scan 1.jpg"), kHash, QStringLiteral("1,2,3,4,1,^^"), QStringLiteral("1,2,3,4,1,^^"), {}, {}},
        // A name that a spreadsheet would take for a formula, one with quotes and commas,
        // and a decided ballot whose reasons stay on record.
        {QStringLiteral("=HYPERLINK(\"x\",\"y\").jpg"), kHash, QStringLiteral("-3,0,0,0,3,"), QString(), {},
         {QStringLiteral("第1栏赞成框难以判断"), QStringLiteral("空白页")}},
        {QStringLiteral("'quoted'.bmp"), kHash, QString(), QString(), QStringLiteral("0,0,0,0,1,"), {QStringLiteral("无法校准")}},
    };
    const QString path = folder.file("r.csv");
    ASSERT_TRUE(writeReviewFile(path, reviews).ok());
    const QByteArray bytes = test::readBytes(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\xE5\xBA\x8F\xE5\x8F\xB7,"));  // BOM, then 序号
    EXPECT_TRUE(bytes.contains("\"'=HYPERLINK(\"\"x\"\",\"\"y\"\").jpg\""));
    EXPECT_TRUE(bytes.contains(",'-3,0,0,0,3,") || bytes.contains(",\"'-3,0,0,0,3,\""));
    const auto read = readReviewFile(path);
    ASSERT_TRUE(read.ok()) << read.error().messageText().toStdString();
    EXPECT_EQ(read.value(), reviews);
    EXPECT_FALSE(reviews[1].decided());
    EXPECT_TRUE(reviews[1].flagged());
    EXPECT_FALSE(reviews[2].flagged());  // decided
    EXPECT_EQ(flaggedCount(reviews), 1);

    test::writeBytes(path, "a,b\r\n1,2\r\n");
    EXPECT_EQ(readReviewFile(path).error().number, 13);
    EXPECT_EQ(readReviewFile(folder.file("missing.csv")).error().number, 53);
}

TEST(Decisions, ABookSavesAndLoadsAndRefusesWhatIsNotOne) {
    test::TempFolder folder;
    const QString path = folder.file("d.tsv");
    EXPECT_TRUE(DecisionBook::load(path).value().empty());  // no file, no decisions

    DecisionBook book;
    book.set({kHash, QStringLiteral("a.jpg"), {1, 2, 3, 0}});
    book.set({QString(64, u'b'), QStringLiteral("b.jpg"), {3, 3, 3, 5}});
    book.set({QString(64, u'c'), QStringLiteral("a.jpg"), {1, 1, 3, 0}});  // a.jpg decided again after a change
    ASSERT_TRUE(book.save(path).ok());
    const DecisionBook loaded = DecisionBook::load(path).value();
    EXPECT_EQ(loaded.all(), book.all());
    EXPECT_EQ(loaded.all().size(), 2u);
    EXPECT_EQ(loaded.forHash(kHash), nullptr);
    ASSERT_NE(loaded.forHash(QString(64, u'c')), nullptr);
    EXPECT_NE(loaded.staleFor(QStringLiteral("a.jpg"), kHash), nullptr);
    EXPECT_EQ(loaded.staleFor(QStringLiteral("a.jpg"), QString(64, u'c')), nullptr);

    for (const char* bad : {"xyz\ta.jpg\t1,2\n", "aaaa\ta.jpg\t1\n", "%1\t../a.jpg\t1\n", "%1\ta.jpg\t1,9\n", "%1\ta.jpg\n"}) {
        test::writeBytes(path, QString::fromLatin1(bad).arg(kHash).toUtf8());
        const auto failed = DecisionBook::load(path);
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
    for (const auto& c : cases) EXPECT_EQ(!decisionProblem(project, c.codes).has_value(), c.accepted) << c.codes[0];

    ProjectRecord twoCandidates = project;
    twoCandidates.candidateCount = 2;
    // Slot 3 unused ends the second row pair, so slot 4 cannot hold a write-in.
    EXPECT_TRUE(decisionProblem(twoCandidates, {1, 2, 0, 5}).has_value());
    EXPECT_FALSE(decisionProblem(twoCandidates, {1, 2, 5, 5}).has_value());
}

TEST(Decisions, TheDecidedVerdictKeepsWhereTheBoxesWereFound) {
    const BallotVerdict specified{{{kVoteAbstain, 10, 20, 10, 40}, {kVoteAbstain, 50, 20, 50, 40}, {kNoVote}}};
    const BallotVerdict second{{{kVoteFor, 11, 21, 11, 41}, {kVoteAbstain, 51, 21, 51, 41}, {kVoteWriteIn, 90, 20, 90, 40}}};
    const BallotVerdict decided = decidedVerdict({kVoteFor, kVoteAbstain, kVoteWriteIn}, specified, second);
    EXPECT_EQ(formatRecord(decided), QStringLiteral("10,40,10,20,1,^50,40,50,20,3,^90,40,90,20,5,"));
    EXPECT_EQ(codesOf(decided), (std::vector<int>{1, 3, 5}));
}

}  // namespace
}  // namespace votarel
