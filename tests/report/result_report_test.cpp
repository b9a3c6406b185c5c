/*
 * Writes result reports to PDF files in temporary folders, reads their text back and compares it
 * with the figures that went in. Helpers build a project with generated names, derive tallies from
 * it and bundle both into the report's content; a test then adjusts that content, calls
 * writeReport and searches the extracted pages. Text is searched mostly with its whitespace
 * removed, so that the PDF's spacing and wrapping do not matter. Tests that use election rules
 * change the table in place, and that has to happen before the report is written.
 */
#include "report/result_report.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/recognition/second_reading.h"

#include "core/storage/project_file.h"
#include "support/pdf_text.h"
#include "support/test_files.h"

namespace votarel {
namespace {

// Names that share glyphs with radicals in some fonts (人, 大, 月, 页, 言 ...): they must
// read back from the PDF as themselves.
ProjectRecord projectWith(int candidates) {
    // Both strings hold 20 characters, which the modulo 20 below relies on. Together they give 400
    // different two-character names.
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    const QString given = QStringLiteral("大人月山日页言金木水火土心明华伟芳丽强军");
    ProjectRecord project;
    project.projectName = QStringLiteral("测试选举");
    project.formCategory = QStringLiteral("选举票");
    project.candidateCount = static_cast<std::int16_t>(candidates);
    project.electCount = 7;
    // The names are indexed from 1 and the bound is inclusive: the loop writes
    // candidateNames(candidates) last. With 0 candidates nothing is written.
    project.candidateNames = IndexedArray<QString>::withUpperBound(candidates);
    // The surname changes with each step and the given name after every 20. For i = 27 that is
    // surnames[7] and given[1], so candidate 28 is 赵人. From i = 400 the pairs repeat and 二 is
    // appended to keep them apart, which holds up to 800 names.
    for (int i = 0; i < candidates; ++i)
        project.candidateNames(i + 1) = QString(surnames[i % 20]) + given[(i / 20) % 20] + (i >= 400 ? QStringLiteral("二") : QString());
    return project;
}

// The tallies depend on the index alone, so a test can call this again and get the numbers already
// in the report. For i = 5 they are 65, 15, 5 and 2; for i = 0 all four are zero.
std::vector<CandidateTally> talliesOf(const ProjectRecord& project) {
    std::vector<CandidateTally> tallies;
    for (int i = 0; i < project.candidateCount; ++i)
        tallies.push_back({project.candidateNames(i + 1), {(i * 37) % 120, (i * 13) % 50, i % 7, i % 3}});
    return tallies;
}

ReportContent contentFor(const ProjectRecord& project) {
    // The five inner figures add up to the 200 ballots. The 200 and the 2 come back in the report
    // as the ballots counted and those still waiting for review.
    const BallotFigures figures{200, {150, 10, 5, 30, 5}, 2, 1};
    // The fields are filled by position, so this list has to follow the order in which
    // ReportContent declares them. The closing fields stay empty here; a test that needs more sets
    // it on the returned value.
    return {project.projectName,
            project.formCategory,
            QDateTime(QDate(2026, 12, 13), QTime(10, 30, 5)),
            QStringLiteral("/srv/选票/第一组"),
            project.candidateCount,
            makeResultTable(talliesOf(project), project.electCount, figures),
            {{3, QStringLiteral("ballot003.jpg")}},
            reviewFileName(project.projectName),
            QString(64, u'e'),
            readingBoundsText(project.recogParams),
            {},
            {},
            {},
            {}};
}

// Skipping empty parts drops the indentation of a line, so the first word is the first cell of a
// table row.
QStringList wordsOf(const QString& line) { return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts); }

// The parameter is the number of candidates.
class ResultReportTest : public ::testing::TestWithParam<int> {};

TEST_P(ResultReportTest, HoldsEveryNameAndNumberOfTheResultLinesOnNumberedPages) {
    const ProjectRecord project = projectWith(GetParam());
    const ReportContent content = contentFor(project);
    test::TempFolder folder;
    const QString path = folder.file(reportFileName(project.projectName));
    ASSERT_TRUE(writeReport(path, content).ok());
    EXPECT_EQ(path.section(u'/', -1), QStringLiteral("测试选举-计票结果.pdf"));

    const QStringList pages = test::pdfPages(path);
    // The header and page-number checks below mean little on a single page, so both candidate
    // counts have to fill more than one.
    ASSERT_GT(pages.size(), 1);
    const QString info = test::pdfInfo(path);
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages.size())))) << info.toStdString();

    // Table rows by their words: place, name, the four tallies, the share.
    const QString header = QStringLiteral("名次 姓名 赞成 反对 弃权 废票 得票率 标记");
    // Rows are gathered over all pages under the candidate's name and compared with the result
    // lines afterwards, since a candidate may stand on any page.
    std::map<QString, QStringList> rows;
    for (qsizetype n = 0; n < pages.size(); ++n) {
        const QString page = pages[n];
        // Extracted text may have spaces between glyphs or cells, so fixed phrases are looked for
        // in a copy without whitespace. The row search below still needs the original spacing to
        // tell cells apart.
        QString compact = page;
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_TRUE(compact.contains(QStringLiteral("第%1页共%2页").arg(n + 1).arg(pages.size()))) << "page " << n + 1;
        EXPECT_TRUE(compact.contains(QStringLiteral("测试选举计票结果")))
            << "page " << n + 1;  // each page names the election
        bool hasRows = false, hasHeader = false;
        for (const QString& line : page.split(u'\n')) {
            const QStringList words = wordsOf(line);
            if (words.join(u' ').startsWith(header)) hasHeader = true;
            static const QRegularExpression share(QStringLiteral("^\\d+\\.\\d\\d%$"));
            // The size is tested first because words[6] is read afterwards. Seven words are
            // enough, as the mark in the eighth column may be empty. toInt gives 0 for text that
            // is not a number, which rules out the header line, and the share must have two
            // decimals, as in 12.50%.
            if (words.size() >= 7 && words[0].toInt() > 0 && share.match(words[6]).hasMatch()) {
                hasRows = true;
                // The generated names are all different, so a name met twice means that a row was
                // printed twice, for instance on both sides of a page break.
                EXPECT_FALSE(rows.contains(words[1])) << words[1].toStdString();
                rows[words[1]] = words;
            }
        }
        // The table's header stands above its rows on every page they reach.
        if (hasRows) {
            // A page without table rows, such as one holding only the chart or the signatures,
            // needs no header.
            EXPECT_TRUE(hasHeader) << "page " << n + 1;
        }
    }
    // The result lines are a second rendering of the same tallies, so the PDF is checked against
    // them and a missing candidate is noticed.
    for (const QString& line : resultLines(project, talliesOf(project))) {
        const QStringList cells = line.split(u'|');
        ASSERT_EQ(cells.size(), 6) << line.toStdString();
        // The name cell ends in one extra character that the PDF table does not show; it is cut
        // off to get the key used in rows.
        const QString name = cells[0].chopped(1);
        ASSERT_TRUE(rows.contains(name)) << name.toStdString();
        // The tallies start at index 2 on both sides: after place and name in the PDF row, and
        // after the first two cells of the result line. A result line may show "----" where the
        // table has 0.
        for (int k = 0; k < 4; ++k) {
            const QString cell = cells[2 + k];
            EXPECT_EQ(rows[name][2 + k].toInt(), cell == u"----" ? 0 : cell.toInt()) << name.toStdString() << " column " << k;
        }
    }
    const QString all = pages.join(u'\n');
    // These are looked for in the text of all pages together, because their page depends on the
    // number of candidates. Spaces are kept here, so the single space in the date has to survive
    // extraction.
    for (const char* text : {"第3张 ballot003.jpg", "测试选举-复核.csv", "计票人", "监票人", "总监票人", "/srv/选票/第一组",
                             "2026年12月13日 10:30:05", "统计选票：200张", "注意：还有2张选票需要复核"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(all.contains(QString(64, u'e')));
    // The bounds the ballots were read by, for an audit (the text wraps: its start and end).
    const QString joined = QString(all).remove(u'\n').remove(u' ');
    EXPECT_TRUE(joined.contains(QStringLiteral("识读界限：识读参数P(0)至P(8)"))) << all.toStdString();
    EXPECT_TRUE(joined.contains(QStringLiteral("时按网格重看")));
    // The signature lines have to close the report, however many pages the table takes.
    EXPECT_TRUE(pages.last().contains(QStringLiteral("总监票人")));
}

// 25 goes past the first 20 surnames, so a second given name is used; 300 makes a long table while
// the names stay below the 400 two-character pairs.
INSTANTIATE_TEST_SUITE_P(Candidates, ResultReportTest, ::testing::Values(25, 300));

TEST(ResultReport, AProjectWithoutCandidatesStillMakesAReport) {
    const ProjectRecord project = projectWith(0);
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("r.pdf"));
    ASSERT_TRUE(writeReport(path, contentFor(project)).ok());
    const QStringList pages = test::pdfPages(path);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("没有候选人")));
}

TEST(ResultReport, LongNamesAreShownWholeInASmallerFont) {
    ProjectRecord project = projectWith(2);
    const QString longName = QStringLiteral("阿卜杜热合曼·买买提明江努尔艾合买提");
    // The name is replaced before contentFor runs, because the tallies and the table take their
    // names from the project at that point.
    project.candidateNames(2) = longName;
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("r.pdf"));
    ASSERT_TRUE(writeReport(path, contentFor(project)).ok());
    // Pages and lines are separated by newlines and nothing is removed here, so a name that was
    // wrapped or cut short would not be counted.
    const QString text = test::pdfPages(path).join(u'\n');
    // In the table and beside its bar.
    EXPECT_EQ(text.count(longName), 2) << text.toStdString();
}

TEST(ResultReport, ElectionFiguresGiveTheValidityTheRuleInWordsAndWhoIsElected) {
    // Five candidates, two to elect, 10 ballots counted of 14 voters present.
    ProjectRecord project = projectWith(5);
    project.electCount = 2;
    ReportContent content = contentFor(project);
    content.table = makeResultTable({{QStringLiteral("李大"), {5, 0, 0, 0}},
                                     {QStringLiteral("赵人"), {9, 0, 0, 0}},
                                     {QStringLiteral("钱月"), {7, 0, 0, 0}},
                                     {QStringLiteral("孙山"), {3, 0, 0, 0}},
                                     {QStringLiteral("周日"), {0, 0, 0, 0}}},
                                    2, BallotFigures{10, {}, 0, 0});
    // The majority is taken of the 14 voters present: more than 7, so at least 8. 赵人 with 9 votes
    // passes and 钱月 with 7 does not, which leaves one of the two seats empty. The 10 ballots
    // returned do not exceed the 12 handed out, so the election is valid.
    applyElection(content.table, {20, 14, 12, MajorityBase::VotersPresent});
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("r.pdf"));
    ASSERT_TRUE(writeReport(path, content).ok());
    const QString all = test::pdfPages(path).join(u'\n');
    QString compact = all;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const char* text :
         {"选举结果", "应到人数：20人", "实到人数：14人", "发出选票数：12张", "收回选票数：10张", "选举有效",
          "赞成票超过实到人数（14人）的半数，即至少8票，始得当选", "应选2人，当选1人", "缺额1名"})
        EXPECT_TRUE(compact.contains(QString::fromUtf8(text))) << text << "\n" << all.toStdString();
    // 当选 stands beside 赵人 alone; 钱月 is second by votes but under the line.
    EXPECT_EQ(compact.count(QStringLiteral("当选")), 4);  // the rule, those elected, the chart's key, 赵人
    // The row by its cells run together: place, name, the four tallies, the share, the mark.
    EXPECT_TRUE(compact.contains(QStringLiteral("1赵人900090.00%当选"))) << all.toStdString();
    // Once the majority rule decides, the report must not also speak of the first two by votes.
    EXPECT_FALSE(compact.contains(QStringLiteral("前2名")));

    // More ballots came back than were handed out: the report says the election is void.
    applyElection(content.table, {std::nullopt, std::nullopt, 9, MajorityBase::BallotsReturned});
    // The same path is written again, so a new report has to replace an existing one. The second
    // applyElection also has to replace the earlier verdict in the table: 10 ballots returned
    // against 9 handed out.
    ASSERT_TRUE(writeReport(path, content).ok());
    EXPECT_TRUE(test::pdfPages(path).join(u'\n').contains(QStringLiteral("选举无效：收回的选票多于发出的选票")));
}

TEST(ResultReport, WrittenInNamesStandInTheTableMarkedAndJudgedByTheRule) {
    ProjectRecord project = projectWith(3);
    project.electCount = 2;
    ReportContent content = contentFor(project);
    content.table = makeResultTable({{QStringLiteral("李大"), {5, 1, 0, 0}},
                                     {QStringLiteral("赵人"), {9, 0, 0, 0}},
                                     {QStringLiteral("钱月"), {4, 0, 0, 0}}},
                                    2, BallotFigures{10, {}, 0, 0});
    // Write-ins go in before the election rule is applied, so that they are ranked and judged with
    // the printed candidates. The 2 are votes whose names have not been entered; they appear in a
    // note below the table, not as a row.
    addWriteIns(content.table, {{{QStringLiteral("王金"), 6}, {QStringLiteral("欧阳木"), 1}}, 2, 0});
    // The base is the 10 ballots returned, so 6 votes are needed. 王金 has exactly 6 and is elected;
    // 李大 with 5 is not.
    applyElection(content.table, {12, 12, 12, MajorityBase::BallotsReturned});
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("r.pdf"));
    ASSERT_TRUE(writeReport(path, content).ok());
    const QString all = test::pdfPages(path).join(u'\n');
    const QString compact = QString(all).remove(QRegularExpression(QStringLiteral("\\s")));
    // Place, name, votes for, the other tallies as "-", the share, the marks.
    for (const char* text : {"2王金6---60.00%另选当选", "1赵人900090.00%当选", "3李大510050.00%",
                             "5欧阳木1---10.00%另选", "另选他人尚有2票未录入姓名，未计入上表"})
        EXPECT_TRUE(compact.contains(QString::fromUtf8(text))) << text << "\n" << all.toStdString();
}

TEST(ResultReport, TheReviewListNamesEachBallotByItsChecksumWithReasonsAndDecision) {
    // From the reviews of a count: one decided, one waiting, one plainly read (not listed).
    BallotReason blankPage;
    blankPage.kind = ReasonKind::BlankPage;
    std::vector<BallotReview> reviews(3);
    reviews[0] = {QStringLiteral("ballot001.jpg"), QString(64, u'a'), {}, {}, {}, {}, true};
    reviews[1] = {QStringLiteral("ballot002.jpg"), QString(64, u'c'), {}, {}, {}, {}, false};
    reviews[1].reasons.push_back(blankPage);
    // The entries stand in slot order: the first becomes column 1, for, and the second column 2,
    // against, in the decision text.
    reviews[1].decision.bySlot = {{kVoteFor, 10, 10, 10, 20}, {kVoteAgainst, 10, 30, 10, 40}};
    reviews[2] = {QStringLiteral("ballot003.jpg"), QString(64, u'd'), {}, {}, {}, {}, false};
    reviews[2].reasons.push_back(blankPage);
    // A scanner's test page, and a ballot scanned upside down read turned.
    reviews.push_back({QStringLiteral("ballot004.jpg"), QString(64, u'f'), {}, {}, {}, {blankPage}, false});
    // The decision line must say that this page is not counted, even though it also carries a
    // reason.
    reviews.back().notABallot = true;
    reviews.push_back({QStringLiteral("ballot005.jpg"), QString(64, u'b'), {}, {}, {}, {}, true});
    // This ballot has no reason attached; having been turned is enough to put it on the list.
    reviews.back().turned = true;
    ReportContent content = contentFor(projectWith(3));
    content.reviewList = reviewListOf(reviews);
    // Of the five reviews the plainly read ballot001.jpg is dropped. The others keep their place
    // in the count, so the first one listed is still number 2.
    ASSERT_EQ(content.reviewList.size(), 4u);
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("r.pdf"));
    ASSERT_TRUE(writeReport(path, content).ok());
    const QString all = test::pdfPages(path).join(u'\n');
    const QString compact = QString(all).remove(QRegularExpression(QStringLiteral("\\s")));
    // The wording comes from reasonText itself, so the test follows a change of phrase. It is
    // compared with text stripped of whitespace and therefore must contain none.
    const QString blank = reasonText(blankPage);
    for (const QString& text :
         {QStringLiteral("复核清单（需要复核和经裁定的选票）"), QStringLiteral("第2张ballot002.jpg"),
          QStringLiteral("裁定：第1栏赞成，第2栏反对"), QStringLiteral("第3张ballot003.jpg"),
          QStringLiteral("原因：") + blank, QStringLiteral("裁定：尚未裁定，按识读结果计票"),
          QStringLiteral("SHA-256：") + QString(64, u'c'), QStringLiteral("SHA-256：") + QString(64, u'd'),
          QStringLiteral("第4张ballot004.jpg"), QStringLiteral("裁定：不是选票，不计入"),
          QStringLiteral("第5张ballot005.jpg"), QStringLiteral("裁定：转180°后识读")})
        EXPECT_TRUE(compact.contains(text)) << text.toStdString() << "\n" << all.toStdString();
    EXPECT_FALSE(compact.contains(QStringLiteral("ballot001.jpg")));
}

TEST(ResultReport, AFolderThatCannotBeWrittenKeepsNothingHalfWritten) {
    test::TempFolder folder;
    // The subfolder "missing" is never created, so the write has to fail instead of making the
    // folder.
    const Status written = writeReport(folder.file(QStringLiteral("missing/r.pdf")), contentFor(projectWith(3)));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().number, 76);
    // Neither the subfolder nor a partly written file may remain after the failure.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
}  // namespace votarel
