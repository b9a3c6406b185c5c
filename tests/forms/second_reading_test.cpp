// The second reading on printed and scanned ballots: what it flags for review and why, and
// the decisions the counting staff record, applied by the next count without touching the
// scans.

#include <QDir>
#include <gtest/gtest.h>

#include "core/counting/ballot_decisions.h"
#include "core/counting/ballot_summary.h"
#include "core/counting/counting_run.h"
#include "core/counting/result_table.h"
#include "core/counting/write_in_names.h"
#include "core/recognition/write_in_strip.h"
#include "core/recognition/ballot_image.h"
#include "core/storage/text_file.h"
#include "core/storage/file_listing.h"
#include "core/recognition/second_reading.h"
#include "forms/hand_marks.h"
#include "forms/print_layout.h"
#include "forms/scan_simulation.h"
#include "support/designs.h"
#include "support/test_files.h"

namespace votarel {
namespace {

// The review's reason of this kind for this slot (0: the whole ballot), if it gives one.
const BallotReason* reasonOf(const BallotReview& review, ReasonKind kind, int slot) {
    // Gives the first match. The pointer leads into the review's own reasons, so it holds only
    // while that review lives and its list is unchanged.
    for (const BallotReason& reason : review.reasons)
        if (reason.kind == kind && reason.slot == slot) return &reason;
    return nullptr;
}

// Holds one design, a temporary folder of scans and the totals of the latest count. A test draws
// ballots with scan() and then calls count(), which lists the folder afresh, so scans added or
// replaced between two counts are picked up. GoogleTest builds a new fixture for each test, so no
// scan, decision or name carries over to the next.
class SecondReadingTest : public ::testing::Test {
protected:
    // The scans folder is made here because QImage::save does not create missing folders, and the
    // first scan() would fail without it.
    SecondReadingTest()
        : design_(guard([&] { return test::loadDesign(QStringLiteral("ballot-12-a5.json"), folder_.file("p.qzc")); })
                      .valueOrRaise()) {
        QDir().mkpath(scans());
    }

    QString scans() const { return folder_.file("scans"); }

    // A colour scan at 200 dpi of a ballot with these marks.
    void scan(const QString& name, const BallotMarks& marks, bool printed = true, bool upsideDown = false) {
        ScanConditions conditions;
        conditions.colour = true;
        conditions.noise = 4;
        conditions.rotationDegrees = 0.3;
        QImage image = renderScan(design_.project, *design_.layout.print, marks, conditions, printed);
        // Mirroring on both axes amounts to a half turn, so the page is upside down but its print
        // is not reversed as in a looking glass.
        if (upsideDown) image = image.mirrored(true, true);
        // A failed assertion leaves only scan(); the calling test goes on with the failure
        // recorded. Saving under a name already used replaces that scan, which is how the tests
        // change a ballot after it was counted.
        ASSERT_TRUE(image.save(QDir(scans()).filePath(name), "JPG", 85));
    }

    // Runs the whole count over the files now in the scans folder and keeps the totals that
    // runFinished reports. The observer is new for each call, so if runFinished is not called
    // finished_ becomes {-1, -1}, which cannot be mistaken for a count with nothing flagged.
    RunOutcome count() {
        struct Quiet final : RunObserver {
            void runFinished(int ballots, int flagged) override { last = {ballots, flagged}; }
            std::pair<int, int> last{-1, -1};
        } observer;
        const SystemClock clock;
        const RunRequest request{design_.project, QString::number(design_.project.recogParams.sensitivity), scans(),
                                 listBallotFiles(scans()).value(), {}, 2};
        RunOutcome outcome = runCounting(request, observer, clock);
        finished_ = observer.last;
        return outcome;
    }

    // Fixes the size and placing of the mark, so tests vary only slot, box, colour and style, or
    // change a field of the returned copy. On an upright ballot a mark in box A reads as a vote
    // for, one in box B as a vote against, and a slot left empty as an abstention.
    static PenMark tick(int slot, bool boxA, QColor colour = Qt::black, MarkStyle style = MarkStyle::Tick) {
        return {slot, boxA, style, 0.5, colour, 0.02, 1, false, {}};
    }

    // Must stay declared before design_: members are built in this order, and design_ is loaded
    // through a path in this folder. It is also destroyed after design_.
    test::TempFolder folder_;
    test::Design design_;
    std::pair<int, int> finished_{-1, -1};  // ballots counted, and how many need a look
};

TEST_F(SecondReadingTest, FlagsWhatTheInkMapReadingMayHaveGotWrong) {
    // The erased mark is judged against the voter's other marks, which is why ballot d carries
    // three full ticks beside it: the reason expected there is LighterThanOthers.
    PenMark erased = tick(1, true);
    erased.inkLeft = 0.2;
    // Has no measure, so nothing in it is blanked before the comparison and both codes must match:
    // the ink-map reading took slot 1 for an abstention, the second reading sees a vote for.
    const BallotReason disagree{ReasonKind::ReadingsDisagree, 1, ReasonBox::None, ReasonMeasure::None, {kVoteAbstain, kVoteFor}, {}};
    // Reviews are matched to these rows by position, so the letters a to f at the start of the
    // file names keep the listing in the order of the table. A new row needs a name that sorts
    // into its place.
    const struct {
        const char* file;
        BallotMarks marks;
        bool printed, upsideDown;
        std::optional<BallotReason> reason;  // none: not flagged; measured figures are not compared
        int secondCodeOfSlot1;
    } cases[] = {
        {"a-ticks.jpg", {{tick(1, true), tick(2, false, Qt::red)}, {}}, true, false, std::nullopt, kVoteFor},
        {"b-filled.jpg", {{tick(1, true, Qt::black, MarkStyle::Filled)}, {}}, true, false, disagree, kVoteFor},
        {"c-blue.jpg", {{tick(1, true, QColor(70, 100, 175))}, {}}, true, false, disagree, kVoteFor},
        {"d-erased.jpg", {{erased, tick(2, true), tick(3, true), tick(4, false)}, {}}, true, false,
         BallotReason{ReasonKind::Erased, 1, ReasonBox::A, ReasonMeasure::LighterThanOthers, {}, {}}, kVoteAbstain},
        {"e-blank.jpg", {}, false, false, ballotReason(ReasonKind::BlankPage), kNoVote},
        {"f-turned.jpg", {{tick(1, true)}, {}}, true, true, ballotReason(ReasonKind::TurnedPage), kNoVote},
    };
    for (const auto& c : cases) scan(QString::fromLatin1(c.file), c.marks, c.printed, c.upsideDown);
    const RunOutcome outcome = count();
    ASSERT_TRUE(outcome.completed());
    // Stops the test before the loop below, which reads one review for each case and would run
    // past the end of a shorter list.
    ASSERT_EQ(outcome.results.reviews.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const BallotReview& review = outcome.results.reviews[i];
        const std::string reasons = reasonsText(review.reasons).toStdString();
        EXPECT_EQ(review.flagged(), cases[i].reason.has_value()) << cases[i].file << ": " << reasons;
        if (const std::optional<BallotReason>& expected = cases[i].reason) {
            const BallotReason* found = reasonOf(review, expected->kind, expected->slot);
            ASSERT_NE(found, nullptr) << cases[i].file << ": " << reasons;
            // A copy, since the pointer leads into the results, which are compared whole with the
            // review file further down. Only the figures are blanked, as they depend on the drawn
            // scan; kind, slot, box and measure must still match.
            BallotReason unmeasured = *found;
            if (expected->measure != ReasonMeasure::None) unmeasured.figures = {};
            EXPECT_EQ(unmeasured, *expected) << cases[i].file << ": " << reasons;
        }
        const std::vector<int> second = voteCodesOf(review.second);
        // A page without any second codes is taken as 0, so an empty list is not indexed.
        EXPECT_EQ(second.empty() ? 0 : second[0], cases[i].secondCodeOfSlot1) << cases[i].file;
        // A SHA-256 digest is 32 bytes, or 64 hex digits. Decisions and typed names are stored
        // under this hash, so blank and turned pages must have one as well.
        EXPECT_EQ(review.sha256.size(), 64) << cases[i].file;
    }
    // Six ballots counted and five of them flagged: all but a-ticks.jpg.
    EXPECT_EQ(finished_, (std::pair{6, 5}));
    // The review file, read together with the log, must give back exactly the reviews the run held
    // in memory.
    EXPECT_EQ(readReviewOfCount(outcome.reviewPath, outcome.logPath).value(), outcome.results.reviews);
    EXPECT_EQ(QFileInfo(outcome.reviewPath).fileName(), QStringLiteral("测试选举-复核.csv"));
}

// Four counts over one scan: flagged and counted as an abstention, counted as a vote for once
// decided, flagged again after the scan changed, and refused over an unreadable decision file.
// Each step builds on the files the one before left behind, so their order matters.
TEST_F(SecondReadingTest, ADecisionCountsAsIfTheScanSaidItUntilTheScanChanges) {
    scan(QStringLiteral("filled.jpg"), {{tick(1, true, Qt::black, MarkStyle::Filled)}, {}});
    const RunOutcome first = count();
    ASSERT_TRUE(first.completed());
    // Refers into first, which is not changed by later counts, so the undecided reading can still
    // be compared with the decided one below.
    const BallotReview& flagged = first.results.reviews.front();
    ASSERT_TRUE(flagged.flagged());
    EXPECT_EQ(first.results.voteCounts.at(1, kVoteFor), 0);
    EXPECT_EQ(first.results.voteCounts.at(1, kVoteAbstain), 1);

    // The staff take the second reading for every ballot it saw plainly: this one.
    DecisionBook book;
    EXPECT_TRUE(flagged.secondCertain);
    // Returns how many ballots it decided. The entry is stored under the hash of the scan and
    // holds the second reading's codes.
    EXPECT_EQ(takeCertainSecondReadings(first.results.reviews, design_.project, book), 1);
    EXPECT_EQ(book.forHash(flagged.sha256)->codes, voteCodesOf(flagged.second));
    // The run request does not name the decision file: the count finds it in the scans folder
    // under a name derived from the project's, so it has to be saved at exactly this path.
    const QString decisions = QDir(scans()).filePath(decisionFileName(design_.project.projectName));
    ASSERT_TRUE(book.save(decisions).ok());
    const RunOutcome decided = count();
    ASSERT_TRUE(decided.completed());
    // The single vote moves rather than being added: candidate 1 goes from 0 for and 1 abstention
    // to 1 for and 0 abstentions.
    EXPECT_EQ(decided.results.voteCounts.at(1, kVoteFor), 1);
    EXPECT_EQ(decided.results.voteCounts.at(1, kVoteAbstain), 0);
    const BallotReview& review = decided.results.reviews.front();
    EXPECT_FALSE(review.flagged());
    EXPECT_TRUE(review.decided());
    // The record is now made from the decision, not from the reading. Ballots are numbered from 1
    // here, while reviews are indexed from 0.
    EXPECT_EQ(ballotRecord(decided.results, 1), formatRecord(review.decision));
    EXPECT_EQ(voteCodesOf(review.decision)[0], kVoteFor);
    EXPECT_EQ(review.reading, flagged.reading);  // the reading itself is kept on record
    EXPECT_EQ(finished_.second, 0);  // nothing left to review

    // Someone changes the scan: the decision no longer applies and the ballot is back.
    scan(QStringLiteral("filled.jpg"), {{tick(1, true, Qt::black, MarkStyle::Filled), tick(3, false)}, {}});
    // The file name is the same, but the added mark in slot 3 changes the bytes and with them the
    // hash, so the saved decision no longer matches and slot 1 loses its vote for.
    const RunOutcome changed = count();
    ASSERT_TRUE(changed.completed());
    EXPECT_EQ(changed.results.voteCounts.at(1, kVoteFor), 0);
    EXPECT_TRUE(changed.results.reviews.front().flagged());
    EXPECT_NE(reasonOf(changed.results.reviews.front(), ReasonKind::FileChanged, 0), nullptr);

    // A decision file that is not one stops the count before anything is written.
    test::writeBytes(decisions, "not a decision\n");
    // The earlier counts left a log here. Removing it first is what lets the last check show that
    // the refused count wrote none.
    QFile::remove(QDir(scans()).filePath(design_.project.logFileName));
    const RunOutcome refused = count();
    ASSERT_NE(refused.failure(), nullptr);
    EXPECT_EQ(refused.failure()->number, 13);
    EXPECT_FALSE(QFileInfo::exists(QDir(scans()).filePath(design_.project.logFileName)));
}

// The pages a person decides about rather than their votes: a printed sheet nobody filled
// in (a scanner's test page) decided not to be a ballot leaves the tallies and the ballots
// returned; a ballot scanned upside down, decided to be read turned, reads as it does
// the right way up.
TEST_F(SecondReadingTest, APageDecidedNotABallotLeavesTheCountAndATurnedPageReadsUpright) {
    // Votes for 1 and 4 and against 2; each other candidate gets an abstention. The upside-down
    // ballot carries the same votes, so once it is turned both must give equal codes.
    const BallotMarks marks{{tick(1, true), tick(2, false), tick(4, true)}, {}};
    scan(QStringLiteral("a-upright.jpg"), marks);
    scan(QStringLiteral("b-test-page.jpg"), {});
    // Another voter's ballot with the same votes, in crosses: the same ticks would be the same
    // sheet scanned again.
    const MarkStyle cross = MarkStyle::Cross;
    scan(QStringLiteral("c-upside-down.jpg"),
         {{tick(1, true, Qt::black, cross), tick(2, false, Qt::black, cross), tick(4, true, Qt::black, cross)}, {}},
         true, true);
    const RunOutcome first = count();
    ASSERT_TRUE(first.completed());
    // The names put the upright ballot at index 0, the test page at 1 and the upside-down ballot
    // at 2, and the later counts keep that order.
    const std::vector<BallotReview>& before = first.results.reviews;
    // a's abstention, the test page's, and one the upside-down page made up
    EXPECT_EQ(first.results.voteCounts.at(3, kVoteAbstain), 3);
    EXPECT_NE(reasonOf(before[2], ReasonKind::TurnedPage, 0), nullptr) << reasonsText(before[2].reasons).toStdString();

    const QString decisions = QDir(scans()).filePath(decisionFileName(design_.project.projectName));
    DecisionBook book;
    // After the file name come the codes, the flag for a page that is not a ballot and the flag
    // for reading it turned. With the codes left empty the entry decides nothing about single
    // votes: those of the turned page come from reading it again.
    book.set({before[1].sha256, before[1].fileName, {}, true, false});
    book.set({before[2].sha256, before[2].fileName, {}, false, true});
    ASSERT_TRUE(book.save(decisions).ok());
    // Loading the book before the count makes an entry lost in the file show here, not as a wrong
    // tally later.
    const auto readBack = DecisionBook::load(decisions);
    ASSERT_TRUE(readBack.ok()) << readBack.error().messageText().toStdString();
    EXPECT_EQ(readBack.value().all(), book.all());

    const RunOutcome decided = count();
    ASSERT_TRUE(decided.completed());
    const std::vector<BallotReview>& after = decided.results.reviews;
    EXPECT_TRUE(after[1].notABallot);
    EXPECT_TRUE(after[1].decided());
    EXPECT_EQ(ballotRecord(decided.results, 2), QString());  // nothing of it counted
    EXPECT_TRUE(after[2].turned);
    EXPECT_FALSE(after[2].flagged()) << reasonsText(after[2].reasons).toStdString();
    EXPECT_EQ(voteCodesOf(after[2].reading), voteCodesOf(after[0].reading));
    // Two ballots remain, so each candidate has one code with 2 and 0 for the rest. Candidate 3
    // had 3 abstentions before the decisions; without the test page 2 are left, one from each
    // ballot.
    for (long long c = 1; c <= design_.project.candidateCount; ++c)
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(decided.results.voteCounts.at(c, k), c == 1 && k == kVoteFor                           ? 2
                                                           : c == 2 && k == kVoteAgainst                     ? 2
                                                           : c == 4 && k == kVoteFor                         ? 2
                                                           : k == kVoteAbstain && c != 1 && c != 2 && c != 4 ? 2
                                                                                                             : 0)
                << c << "," << k;
    const ResultTable table = makeResultTable(design_.project, decided.results);
    // Of the three scans two are ballots and one is not: the test page lowers the number returned
    // instead of counting as a ballot full of abstentions.
    EXPECT_EQ(table.figures.counted, 2);  // the ballots returned
    EXPECT_EQ(table.figures.notBallots, 1);
    EXPECT_TRUE(figureLines(table.figures).contains(QStringLiteral("不是选票（未计入）：1张")));
    EXPECT_EQ(finished_.second, 0);
    EXPECT_EQ(readReviewOfCount(decided.reviewPath, decided.logPath).value(), after);
    const std::vector<ListedReview> listed = reviewListOf(after);
    // Only the two decided pages are listed, in ballot order; the upright ballot was neither
    // flagged nor decided.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].decision, QStringLiteral("不是选票，不计入"));
    EXPECT_EQ(listed[1].decision, QStringLiteral("转180°后识读"));

    // Votes decided on the turned page keep it turned.
    std::vector<int> codes = voteCodesOf(after[2].reading);
    // A decision on votes is given here with one code for each slot of the form, so the list read
    // is brought to that length, with 0 in any slot added. Index 2 is slot 3, an abstention until
    // now.
    codes.resize(static_cast<std::size_t>(design_.project.maxPersons));
    codes[2] = kVoteAgainst;
    // The hash is still that of the file as scanned, because turning happens on reading and leaves
    // the file alone. The turned flag has to be given again along with the codes, as the entry is
    // set as a whole.
    book.set({after[2].sha256, after[2].fileName, codes, false, true});
    ASSERT_TRUE(book.save(decisions).ok());
    const RunOutcome again = count();
    ASSERT_TRUE(again.completed());
    EXPECT_TRUE(again.results.reviews[2].turned);
    EXPECT_EQ(voteCodesOf(again.results.reviews[2].decision).at(2), kVoteAgainst);
    EXPECT_EQ(readReviewOfCount(again.reviewPath, again.logPath).value(), again.results.reviews);
}

// Names written in are typed once per scan and slot; the next count's tally takes them, and
// a scan changed since its name was typed asks for it again.
TEST_F(SecondReadingTest, WriteInNamesAreTalliedForTheScansTheyWereTypedFor) {
    // Each write-in gets its own seed. w1 keeps seed 1 when it is drawn again below, so the added
    // mark is the only difference between its two scans.
    const auto writeIn = [&](int slot, unsigned seed) { return Handwriting{slot, 0.5, Qt::black, seed, false}; };
    scan(QStringLiteral("w1.jpg"), {{tick(1, true), tick(11, true)}, {writeIn(11, 1)}});
    scan(QStringLiteral("w2.jpg"), {{tick(11, true), tick(12, true)}, {writeIn(11, 2), writeIn(12, 3)}});
    scan(QStringLiteral("w3.jpg"), {{tick(11, true)}, {writeIn(11, 4)}});
    // Too many approved: its write-in counts for nobody.
    scan(QStringLiteral("w4.jpg"),
         {{tick(1, true), tick(2, true), tick(3, true), tick(4, true), tick(5, true), tick(11, true)},
          {writeIn(11, 5)}});
    const RunOutcome first = count();
    ASSERT_TRUE(first.completed());
    // w1 gives one entry, w2 two and w3 one, ordered by ballot and then by slot. w4 approves six,
    // more than may be elected, so nothing from it appears.
    const std::vector<UsedWriteIn> used = usedWriteIns(first.results.reviews, design_.project.electCount);
    ASSERT_EQ(used.size(), 4u);
    const std::vector<std::pair<int, int>> places = {{1, 11}, {2, 11}, {2, 12}, {3, 11}};
    for (std::size_t i = 0; i < used.size(); ++i) EXPECT_EQ((std::pair{used[i].ballot, used[i].slot}), places[i]);

    // The strip is cut from the full-size scan, with the handwriting in it.
    const std::vector<QImage> strips =
        cutWriteInStrips(QDir(scans()).filePath(used[0].fileName), false, {QPoint(used[0].xa, used[0].ya)});
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_FALSE(strips[0].isNull());
    EXPECT_GT(strips[0].width(), 60);
    // Each pixel darker than grey 100 on the scale of 0 to 255 adds 1. Asking for more than 20
    // takes real strokes, not a few specks of scan noise.
    int dark = 0;
    for (int y = 0; y < strips[0].height(); ++y)
        for (int x = 0; x < strips[0].width(); ++x) dark += qGray(strips[0].pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);

    const QString path = QDir(scans()).filePath(writeInNameFileName(design_.project.projectName));
    // The edit runs inside update, which leaves the result both in the file, where the tallies
    // below load it, and in the book it returns. Three of the four write-ins get a name; the one
    // on w3 is left without.
    const auto typed = WriteInBook::update(path, [&](WriteInBook& book) {
        book.set({used[0].sha256, used[0].fileName, 11, QStringLiteral("王五")});
        book.set({used[1].sha256, used[1].fileName, 11, QStringLiteral("王五")});
        book.set({used[2].sha256, used[2].fileName, 12, QStringLiteral("赵六")});
        return true;
    });
    ASSERT_TRUE(typed.ok());
    EXPECT_EQ(typed.value().knownNames(), (QStringList{QStringLiteral("王五"), QStringLiteral("赵六")}));

    // Counts afresh and matches the used write-ins with the names on disk. It uses EXPECT because
    // GoogleTest's ASSERT macros work only in functions returning void, and this lambda returns
    // the tally.
    const auto tallyOfCount = [&] {
        const RunOutcome outcome = count();
        EXPECT_TRUE(outcome.completed());
        return tallyWriteIns(usedWriteIns(outcome.results.reviews, design_.project.electCount),
                             WriteInBook::load(path).value());
    };
    const WriteInTally named = tallyOfCount();
    EXPECT_EQ(named.votes,
              (std::vector<std::pair<QString, int>>{{QStringLiteral("王五"), 2}, {QStringLiteral("赵六"), 1}}));
    // The four write-ins split into 2 for the first name, 1 for the second and 1 without a name,
    // that of w3.
    EXPECT_EQ(named.unnamed, 1);
    EXPECT_EQ(named.stale, 0);

    // The extra mark in slot 3 gives w1 a new hash, while its write-in and its approvals stay as
    // they were.
    scan(QStringLiteral("w1.jpg"), {{tick(1, true), tick(3, false), tick(11, true)}, {writeIn(11, 1)}});
    const WriteInTally changed = tallyOfCount();
    EXPECT_EQ(changed.votes,
              (std::vector<std::pair<QString, int>>{{QStringLiteral("王五"), 1}, {QStringLiteral("赵六"), 1}}));
    // The vote on w1 leaves the first name and joins that of w3 among the unnamed, so the sum is
    // still 1 + 1 + 2 = 4. The name typed for the old scan is the one stale entry.
    EXPECT_EQ(changed.unnamed, 2);
    EXPECT_EQ(changed.stale, 1);
}

// Marks drawn as hands draw them: crosses, loops and slashes that run past their outlines are
// read surely; a cross scribbled out, a ring round an empty box and one stroke through both
// boxes of a slot are each put before a person for that slot, never read as certain.
TEST_F(SecondReadingTest, HandDrawnMarksAreReadAndMarksAPersonMustJudgeAreFlaggedForTheirSlot) {
    const BallotGeometry geometry = ballotGeometry(design_.project, *design_.layout.print);
    // Draws one mark from a generator of its own, so a seed gives the same strokes whatever else
    // is on the ballot. The step from box A to box B is divided by the box size, which hands it
    // over in box widths. Slots count from 1 but places from 0.
    const auto hand = [&](HandMark kind, int slot, bool boxA, unsigned seed) {
        std::mt19937 random(seed);
        const SlotPlace& place = geometry.places[static_cast<std::size_t>(slot - 1)];
        return handMark(kind, slot, boxA, (place.boxB - place.boxA) / design_.layout.print->boxSize, 0.35, QColor(30, 45, 140), random);
    };
    // One hand-drawn mark can consist of several pen marks, so the pieces are joined into a single
    // list. The ballots get no handwriting.
    const auto marks = [](std::initializer_list<std::vector<PenMark>> pieces) {
        BallotMarks all;
        for (const auto& piece : pieces) all.marks.insert(all.marks.end(), piece.begin(), piece.end());
        return all;
    };
    // Slots 1 and 2 carry plain marks for and against on each ballot, to show that a doubt
    // elsewhere does not disturb them. Slot 4 holds the mark in question and is empty on
    // a-plain.jpg.
    const struct {
        const char* file;
        BallotMarks marks;
        std::optional<ReasonKind> kind;  // of the reason for slot 4; none: no reason
        ReasonBox box;
        ReasonMeasure measure;
    } cases[] = {
        {"a-plain.jpg", marks({hand(HandMark::Cross, 1, true, 1), hand(HandMark::Loop, 2, false, 2), hand(HandMark::Slash, 5, true, 3)}),
         std::nullopt, ReasonBox::None, ReasonMeasure::None},
        {"b-cancelled.jpg", marks({hand(HandMark::Cross, 1, true, 4), hand(HandMark::Loop, 2, false, 5), hand(HandMark::Cancelled, 4, true, 6)}),
         ReasonKind::Scribbled, ReasonBox::A, ReasonMeasure::Strokes},
        {"c-ring.jpg", marks({hand(HandMark::Cross, 1, true, 7), hand(HandMark::Slash, 2, false, 8), hand(HandMark::Ring, 4, false, 9)}),
         ReasonKind::Ringed, ReasonBox::B, ReasonMeasure::RingSides},
        {"d-through.jpg", marks({hand(HandMark::Cross, 1, true, 10), hand(HandMark::Cross, 2, false, 11), hand(HandMark::Through, 4, true, 12)}),
         ReasonKind::Bridged, ReasonBox::None, ReasonMeasure::None},
    };
    for (const auto& c : cases) scan(QString::fromLatin1(c.file), c.marks);
    const RunOutcome outcome = count();
    ASSERT_TRUE(outcome.completed());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const BallotReview& review = outcome.results.reviews[i];
        const std::string reasons = reasonsText(review.reasons).toStdString();
        const std::vector<int> second = voteCodesOf(review.second);
        ASSERT_GE(second.size(), 2u) << cases[i].file;
        EXPECT_EQ(second[0], kVoteFor) << cases[i].file;
        EXPECT_EQ(second[1], kVoteAgainst) << cases[i].file;
        // Takes the first reason about slot 4 whatever its kind, so a wrong kind fails the
        // comparison below instead of being passed over.
        const auto aboutSlot4 = std::find_if(review.reasons.begin(), review.reasons.end(), [](const BallotReason& r) { return r.slot == 4; });
        if (!cases[i].kind) {
            EXPECT_TRUE(review.secondCertain) << cases[i].file << ": " << reasons;
            EXPECT_EQ(aboutSlot4, review.reasons.end()) << reasons;
            // For the plain ballot the iterator is at the end of the list, so the checks below,
            // which dereference it, must not be reached.
            continue;
        }
        // The reason names the slot, the box and the mark, and what was measured.
        ASSERT_NE(aboutSlot4, review.reasons.end()) << cases[i].file << ": " << reasons;
        EXPECT_EQ(aboutSlot4->kind, *cases[i].kind) << cases[i].file << ": " << reasons;
        EXPECT_EQ(aboutSlot4->box, cases[i].box) << cases[i].file << ": " << reasons;
        EXPECT_EQ(aboutSlot4->measure, cases[i].measure) << cases[i].file << ": " << reasons;
        // One doubtful slot takes certainty from the whole ballot, although slots 1 and 2 read
        // well. That keeps it out of the decisions takeCertainSecondReadings makes in one go.
        EXPECT_FALSE(review.secondCertain) << cases[i].file;
        EXPECT_TRUE(review.flagged()) << cases[i].file;
    }
}

// On the appraisal sheet the gap between a slot's two boxes is about a millimetre: a stroke
// through both is still seen crossing it, and crosses in both boxes are still a plain void.
TEST(SecondReadingAppraisal, AStrokeThroughBothBoxesIsSeenAcrossANarrowGap) {
    // Stands outside the fixture because that one is tied to the A5 ballot, so folder, design and
    // count are set up here.
    test::TempFolder folder;
    const test::Design design = test::loadDesign(QStringLiteral("appraisal-60.json"), folder.file("p.qzc"));
    const BallotGeometry geometry = ballotGeometry(design.project, *design.layout.print);
    const auto hand = [&](HandMark kind, int slot, bool boxA, unsigned seed) {
        std::mt19937 random(seed);
        const SlotPlace& place = geometry.places[static_cast<std::size_t>(slot - 1)];
        return handMark(kind, slot, boxA, (place.boxB - place.boxA) / design.layout.print->boxSize, 0.35, QColor(25, 25, 30), random);
    };
    BallotMarks marks;
    // Slots 7 and 12 both end up with ink in both boxes: 7 from one stroke running through, 12
    // from two separate crosses. Only ink in the gap between the boxes tells them apart.
    for (const auto& piece : {hand(HandMark::Cross, 1, true, 1), hand(HandMark::Cross, 2, false, 2), hand(HandMark::Through, 7, true, 3),
                              hand(HandMark::Cross, 12, true, 4), hand(HandMark::Cross, 12, false, 5)})
        marks.marks.insert(marks.marks.end(), piece.begin(), piece.end());
    const QString scans = folder.file("scans");
    QDir().mkpath(scans);
    // The same sheet at three resolutions. A gap of 1 mm is about 6 pixels wide at 150 dpi, 8 at
    // 200 and 12 at 300, so the coarsest scan leaves the least room to see the stroke cross.
    for (const int dpi : {150, 200, 300}) {
        ScanConditions conditions;
        conditions.dpi = dpi;
        conditions.noise = 3;
        ASSERT_TRUE(renderScan(design.project, *design.layout.print, marks, conditions).save(scans + QStringLiteral("/%1.jpg").arg(dpi), "JPG", 85));
    }
    struct Quiet final : RunObserver {} observer;
    const SystemClock clock;
    const RunRequest request{design.project, QString::number(design.project.recogParams.sensitivity), scans, listBallotFiles(scans).value(), {}, 2};
    const RunOutcome outcome = runCounting(request, observer, clock);
    ASSERT_TRUE(outcome.completed());
    for (const BallotReview& review : outcome.results.reviews) {
        const std::string reasons = reasonsText(review.reasons).toStdString();
        EXPECT_NE(reasonOf(review, ReasonKind::Bridged, 7), nullptr) << review.fileName.toStdString() << ": " << reasons;
        // Two crosses are a plain void and need no person to judge them: index 11 below is slot
        // 12. The sheet still is not certain, because of the stroke in slot 7.
        EXPECT_EQ(reasonOf(review, ReasonKind::Bridged, 12), nullptr) << review.fileName.toStdString() << ": " << reasons;
        EXPECT_FALSE(review.secondCertain) << review.fileName.toStdString();
        EXPECT_EQ(voteCodesOf(review.second).at(11), kVoteVoid) << review.fileName.toStdString();
    }
}

// Thick zig-zag strokes along a box can pass for its printed outline; the box is then looked
// at where the grid of its blank neighbours puts it, and read as the voter's plain mark.
TEST_F(SecondReadingTest, ABoxWhoseStrokesPassForItsOutlineIsReadWhereTheGridPutsIt) {
    BallotMarks marks;
    for (const int slot : {1, 3, 6, 8}) {
        // Slots 1 and 3 are odd and get box A, 6 and 8 get box B, so the codes below are for at
        // index 0 and 2 and against at 5 and 7. Only slot 8 is divisible by 4 and takes -0.1.
        PenMark zigzag{slot, slot % 2 == 1, MarkStyle::ZigZag, 0.8, Qt::black, slot % 4 == 0 ? -0.1 : 0.1, 1, false, {}};
        marks.marks.push_back(zigzag);
    }
    scan(QStringLiteral("zigzag.jpg"), marks);
    const RunOutcome outcome = count();
    ASSERT_TRUE(outcome.completed());
    const BallotReview& review = outcome.results.reviews.front();
    const std::vector<int> second = voteCodesOf(review.second);
    ASSERT_GE(second.size(), 8u);
    EXPECT_EQ(second[0], kVoteFor);
    EXPECT_EQ(second[2], kVoteFor);
    EXPECT_EQ(second[5], kVoteAgainst);
    EXPECT_EQ(second[7], kVoteAgainst);
    EXPECT_TRUE(review.secondCertain) << reasonsText(review.reasons).toStdString();
    // The ink-map reading may differ on these boxes, so that reason is allowed but not required.
    // Any other kind would mean the second reading itself had a doubt.
    for (const BallotReason& reason : review.reasons) EXPECT_EQ(reason.kind, ReasonKind::ReadingsDisagree) << reasonText(reason).toStdString();
}

// Which box measurements call for a person, as a table: the ink inside, the strokes a line
// across meets (tenths), the ink past each side beyond the usual, and the voter's habit.
TEST(BoxDoubt, TheMeasurementsOfABoxSayWhenAPersonMustJudgeIt) {
    // A habit gives the strokes first, in tenths, and then the ink, the reverse of the table's
    // columns: crosser usually shows 2 strokes and ink of 180. The habit decides cases: ink of 370
    // with three strokes is 1.6 times heavyCrosser's usual 230 and passes, but would be over twice
    // crosser's.
    const VoterHabit crosser{20, 180}, heavyCrosser{20, 230}, zigzagger{40, 520}, unknown{};
    // Several rows sit close to a limit. With three strokes, ink of 306 is 1.7 times crosser's 180
    // and passes, while 324 is 1.8 times and does not. Ink of 279 is too little even with five
    // strokes. A change to a limit in doubtAbout should show up in one of these rows.
    const struct {
        const char* what;
        int fill, strokes;
        // A ring needs three sides that hold and a box almost without ink. {200, 20, 95, 200} is
        // one, its weakest counted side being 95; {200, 200, 94, 20} just fails. Ink of 150 inside
        // makes it a marked box, even with 200 past three sides.
        std::array<int, 4> beyond;
        // Without a known habit there is nothing to compare the ink with, so 324 with three
        // strokes passes; four strokes are doubtful even then.
        VoterHabit voter;
        BoxDoubt doubt;
    } cases[] = {
        {"a cross", 200, 20, {0, 40, 60, 0}, crosser, BoxDoubt::None},
        {"a cross running far past two sides", 300, 20, {0, 400, 500, 0}, crosser, BoxDoubt::None},
        {"a heavy cross met thrice", 370, 30, {40, 0, 30, 0}, heavyCrosser, BoxDoubt::None},
        {"a box filled solid, voter unknown", 920, 10, {0, 0, 0, 0}, unknown, BoxDoubt::None},
        {"a box filled solid among the voter's crosses", 920, 10, {0, 0, 0, 0}, crosser, BoxDoubt::None},
        {"a scribble merged into a blot, far past three sides, among crosses", 890, 10, {590, 690, 560, 100}, crosser, BoxDoubt::Scribbled},
        {"a box coloured in over its outline, voter unknown", 990, 10, {590, 690, 560, 100}, unknown, BoxDoubt::None},
        {"a box coloured in as the voter's others are", 990, 10, {300, 300, 300, 300}, VoterHabit{10, 950}, BoxDoubt::None},
        {"a cross with 1.7 times the voter's other ink", 306, 30, {0, 0, 0, 0}, crosser, BoxDoubt::None},
        {"three strokes with 1.8 times the voter's other ink", 324, 30, {0, 0, 0, 0}, crosser, BoxDoubt::Scribbled},
        {"much ink, voter unknown", 324, 30, {0, 0, 0, 0}, unknown, BoxDoubt::None},
        {"scribbled, four strokes", 320, 40, {0, 0, 0, 0}, crosser, BoxDoubt::Scribbled},
        {"scribbled, three strokes, much ink", 480, 30, {200, 0, 0, 0}, crosser, BoxDoubt::Scribbled},
        {"scribbled, two strokes, far more ink", 570, 20, {0, 0, 0, 0}, crosser, BoxDoubt::Scribbled},
        {"scribbled past every side", 300, 20, {300, 300, 300, 300}, crosser, BoxDoubt::Scribbled},
        {"zig-zag of a voter who fills that way", 560, 40, {100, 0, 0, 200}, zigzagger, BoxDoubt::None},
        {"too little ink for a scribble", 279, 50, {900, 900, 0, 0}, crosser, BoxDoubt::None},
        {"four strokes, voter unknown", 320, 40, {0, 0, 0, 0}, unknown, BoxDoubt::Scribbled},
        {"a ring round an empty box", 0, 0, {120, 140, 100, 150}, crosser, BoxDoubt::Ringed},
        {"ink past two sides only", 0, 0, {300, 300, 94, 0}, crosser, BoxDoubt::None},
        {"a ring whose third side is faint", 10, 0, {200, 200, 94, 20}, crosser, BoxDoubt::None},
        {"a ring whose third side just holds", 10, 0, {200, 20, 95, 200}, crosser, BoxDoubt::Ringed},
        {"a marked box with ink past three sides", 150, 20, {200, 200, 200, 0}, crosser, BoxDoubt::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doubtAbout(c.fill, c.strokes, c.beyond, c.voter), c.doubt) << c.what;
}

// Goes over the same files twice, first with runCounting and then by hand with decoding,
// shrinking, the ink map and readBallot. The two are compared ballot by ballot, then by vote
// counts, then by the end of the log. No decision file is saved, so nothing may replace a reading.
TEST(SecondReadingDesigns, WithoutDecisionsTheCountIsTheInkMapReadingAlone) {
    // Whatever the second reading flags, records, tallies and the log's summary are what the
    // ink-map reading of each scan gives by itself, on every shipped design, with filled
    // boxes and blue ballpoint among the ballots.
    for (const char* file : {"ballot-30.json", "ballot-12-a5.json", "appraisal-60.json"}) {
        test::TempFolder folder;
        const test::Design design = test::loadDesign(QString::fromLatin1(file), folder.file("p.qzc"));
        const QString scans = folder.file("scans");
        for (const MarkFamily family : {MarkFamily::Mixed, MarkFamily::Filled, MarkFamily::BlueBallpoint}) {
            SynthOverrides overrides;
            overrides.family = family;
            ASSERT_TRUE(synthesizeBallots(design.project, *design.layout.print, scans + u'/' + markFamilyName(family), 3, 5, {},
                                          overrides)
                            .ok());
        }
        // All in one folder.
        for (const QString& sub : QDir(scans).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            for (const QString& name : QStringList(listBallotFiles(scans + u'/' + sub).value()))
                ASSERT_TRUE(QFile::rename(scans + u'/' + sub + u'/' + name, scans + u'/' + sub + u'-' + name));
        // Listed after the move, and used for both passes, so a ballot has the same number in
        // each. The moved files carry their folder's name in front, since QFile::rename does not
        // overwrite and equal names would collide.
        const QStringList files = listBallotFiles(scans).value();
        struct Quiet final : RunObserver {} observer;
        const SystemClock clock;
        const RunRequest request{design.project, QString::number(design.project.recogParams.sensitivity), scans, files, {}, 2};
        const RunOutcome outcome = runCounting(request, observer, clock);
        ASSERT_TRUE(outcome.completed()) << file;

        // One tally for all ballots: readBallot is handed it for each scan and adds that ballot's
        // votes.
        VoteCounts counts(design.project.candidateCount);
        auto verdicts = BallotVerdicts::withUpperBound(files.size());
        BallotDecoder decoder;
        BluePlane plane;
        for (qsizetype i = 0; i < files.size(); ++i) {
            shrinkToWorkingWidth(decoder.decode(QDir(scans).filePath(files[i])), plane);
            // The guard turns an error raised for an unreadable scan into a result without a
            // value. Such a ballot sets no verdict here, and the run must hold an empty record for
            // it.
            const auto reading = guard([&] { return readBallot(InkMap(plane, design.project.recogParams.inkThreshold), design.project, counts); });
            if (reading) verdicts(i + 1) = reading.value().verdict;
            EXPECT_EQ(ballotRecord(outcome.results, i + 1), reading ? reading.value().record : QString())
                << file << " " << files[i].toStdString();
        }
        EXPECT_EQ(outcome.results.voteCounts, counts) << file;
        // With nothing flagged, equal tallies would not show that flagging leaves the count alone.
        EXPECT_GT(flaggedCount(outcome.results.reviews), 0) << file;  // the filled boxes at least
        const QStringList log = splitLines(decodeGbk(test::readBytes(QDir(scans).filePath(design.project.logFileName))));
        const QStringList summary = ballotSummaryLines(verdicts, design.project.electCount, files);
        // Keeps the start position below from going negative: the summary is compared with the
        // last lines of the log, as many as it has itself.
        ASSERT_GE(log.size(), summary.size());
        EXPECT_EQ(log.mid(log.size() - summary.size()), summary) << file;
    }
}

}  // namespace
}  // namespace votarel
