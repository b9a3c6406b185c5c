/*
 * Checks that election figures saved to a text file come back for the set of ballot scans they
 * were entered with, and are withheld with a stated reason for another set. Saving stores the
 * figures with a checksum of the counted reviews; loading for a count compares that checksum with
 * the reviews at hand. Figures that contradict one another are refused both on the way out and on
 * the way in.
 */
#include "core/counting/election_figures.h"

#include <gtest/gtest.h>

#include "core/counting/ballot_review.h"
#include "support/test_files.h"

namespace votarel {
namespace {

// The reviews share one hash, so two sets built here differ just in their file names and their
// length.
std::vector<BallotReview> ballots(std::initializer_list<const char*> names) {
    std::vector<BallotReview> reviews;
    for (const char* name : names) {
        BallotReview review;
        review.fileName = QString::fromUtf8(name);
        review.sha256 = QString(64, u'a');
        reviews.push_back(review);
    }
    return reviews;
}

TEST(ElectionFigures, KeptForTheCountTheyWereEnteredFor) {
    test::TempFolder folder;
    const QString path = folder.file(electionFiguresFileName(QStringLiteral("测试")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("测试-选举数据.txt")));
    const std::vector<BallotReview> counted = ballots({"1.jpg", "2.jpg"});
    // No file: nothing applies, and nothing is said.
    EXPECT_EQ(figuresForCount(path, counted).figures, ElectionFigures{});
    EXPECT_TRUE(figuresForCount(path, counted).notApplied.isEmpty());

    const ElectionFigures entered{130, 120, std::nullopt, MajorityBase::VotersPresent};
    ASSERT_TRUE(saveElectionFigures(path, {entered, countedScansChecksum(counted)}));
    // Compared byte for byte: the ballots handed out were left as std::nullopt, so the file has no
    // line for them rather than a zero.
    EXPECT_EQ(
        test::readBytes(path),
        QStringLiteral(
            "# 选举数据：计票后由计票人员输入\n应到人数=130\n实到人数=120\n过半数基数=实到人数\n选票文件校验值=%1\n")
            .arg(countedScansChecksum(counted))
            .toUtf8());
    EXPECT_EQ(figuresForCount(path, counted).figures, entered);
    // The same scans counted again (after decisions, say) keep their figures; another set
    // of scans does not, and is told why.
    EXPECT_EQ(figuresForCount(path, ballots({"1.jpg", "2.jpg"})).figures, entered);
    const FiguresForCount other = figuresForCount(path, ballots({"1.jpg", "2.jpg", "3.jpg"}));
    EXPECT_EQ(other.figures, ElectionFigures{});
    EXPECT_EQ(other.notApplied,
              QStringLiteral("选举数据未采用：这些数据是为另一次统计（选票文件不同）输入的，请核对后重新输入"));
}

TEST(ElectionFigures, AFileThatCannotBeTrueIsRefusedAndNotWritten) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("x-选举数据.txt"));
    const Status refused = saveElectionFigures(path, {{100, 120, std::nullopt, MajorityBase::BallotsReturned}, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, QStringLiteral("实到人数（120人）多于应到人数（100人）"));
    EXPECT_FALSE(QFileInfo::exists(path));

    const struct {
        const char* text;
        const char* description;
    } cases[] = {
        {"应到人数=十\n", "选举数据文件第1行无法识别："},
        {"# 说明\n实到人数=-3\n", "选举数据文件第2行无法识别："},
        {"到场人数=3\n", "选举数据文件第1行无法识别："},
        {"过半数基数=到场人数\n", "选举数据文件第1行无法识别："},
        {"应到人数\n", "选举数据文件第1行无法识别："},
        {"应到人数=10\n实到人数=12\n", "选举数据不合理（实到人数（12人）多于应到人数（10人））："},
    };
    for (const auto& c : cases) {
        test::writeBytes(path, QByteArray(c.text));
        const auto loaded = loadElectionFigures(path);
        ASSERT_FALSE(loaded) << c.text;
        EXPECT_EQ(loaded.error().number, 13) << c.text;
        EXPECT_EQ(loaded.error().description, QString::fromUtf8(c.description) + path) << c.text;
        // The load error reaches the count as a notApplied text, so an unreadable file does not
        // stop the count.
        EXPECT_TRUE(figuresForCount(path, {}).notApplied.startsWith(QStringLiteral("选举数据未采用：选举数据")))
            << c.text;
    }
}

}  // namespace
}  // namespace votarel
