/*
 * Turns the results of a count into ranked rows and figures, and puts them into the words that are
 * shown. The project overload of makeResultTable works out the figures, then hands them with the
 * candidates' tallies to the other overload, which builds the rows and ranks them. addWriteIns
 * appends more rows and ranks everything again, so it has to run before applyElection, which gives
 * each row its standing by its index. The remaining functions only read a finished table, its
 * figures or the reviews, and build text or lists from them.
 */
#include "core/counting/result_table.h"

#include <algorithm>

#include "core/base/rounding.h"
#include "core/counting/ballot_decisions.h"
#include "core/recognition/ballot_reason.h"
#include "core/recognition/ballot_record.h"

namespace votarel {

namespace {

// Places, the first 应选人数, ties across that line and majorities, over every row.
void rankRows(ResultTable& table) {
    // Rows with equal votes share a place and the places after them are skipped. With tallies 10,
    // 8, 8, 5 and two to elect, the places are 1, 2, 2, 4: three rows lead for two seats, so both
    // rows with 8 are marked as tied across the line and the row with 10 is not.
    const int electCount = table.electCount;
    const BallotFigures& figures = table.figures;
    int leaders = 0;
    for (ResultRow& row : table.rows) {
        const int votesFor = row.votes[0];
        row.place = 1 + static_cast<int>(std::count_if(table.rows.begin(), table.rows.end(),
                                                       [&](const ResultRow& other) { return other.votes[0] > votesFor; }));
        // A row without votes does not lead, even when fewer candidates than seats have any votes
        // and its place falls within the line.
        row.leading = votesFor > 0 && row.place <= electCount;
        // Cleared for each row because the ranking runs again once written-in names are added, and
        // an earlier tie may be gone by then.
        row.tiedAcrossLine = false;
        // More than half: twice the votes above the ballots, so an even split is not.
        row.majority = votesFor > 0 && 2LL * votesFor > figures.counted;
        if (row.leading) ++leaders;
    }
    // When candidates share the last places to be filled, more lead than can be elected:
    // those sharing the lowest leading tally are marked as tied across the line.
    if (leaders > electCount) {
        // Zero can stand for "none found yet", since a leading row has at least one vote.
        int lowest = 0;
        for (const ResultRow& row : table.rows)
            if (row.leading && (lowest == 0 || row.votes[0] < lowest)) lowest = row.votes[0];
        for (ResultRow& row : table.rows) row.tiedAcrossLine = row.leading && row.votes[0] == lowest;
    }
}

}  // namespace

// Rows are numbered from 1 in the order of the tallies. figures.counted must be final before this
// call, because the ranking measures the majority against it.
ResultTable makeResultTable(const std::vector<CandidateTally>& tallies, int electCount, const BallotFigures& figures) {
    ResultTable table{figures, electCount, {}, std::nullopt};
    int candidate = 0;
    for (const CandidateTally& tally : tallies) table.rows.push_back({++candidate, tally.name, tally.votes});
    rankRows(table);
    return table;
}

void addWriteIns(ResultTable& table, const WriteInTally& tally) {
    // A table can have stale names and no votes by name: it then gains no rows, but is still
    // flagged as named, so writeInLine can report the votes that await a name.
    if (tally.votes.empty() && tally.stale == 0) return;
    table.writeInsNamed = true;
    table.unnamedWriteIns = tally.unnamed;
    for (const auto& [name, votes] : tally.votes) {
        ResultRow row{0, name, {votes, 0, 0, 0}};
        row.writeIn = true;
        table.rows.push_back(row);
    }
    // The places worked out before are out of date: a written-in name with more votes pushes
    // candidates down and may take one of them across the line. The rows were appended, so the
    // candidates keep their indexes.
    rankRows(table);
}

QString writeInLine(const ResultTable& table) {
    if (!table.writeInsNamed || table.unnamedWriteIns == 0) return {};
    return QStringLiteral("另选他人尚有%1票未录入姓名，未计入上表").arg(table.unnamedWriteIns);
}

// The caller keeps k below 4 for a candidate's row, as the tally is read without a bounds check.
QString voteCellText(const ResultRow& row, std::size_t k) {
    if (row.writeIn && k > 0) return QStringLiteral("-");
    return QString::number(row.votes[k]);
}

ResultTable makeResultTable(const ProjectRecord& project, const RunResults& results) {
    BallotFigures figures;
    // A ballot that was not read has no verdict, which the run log lists as a correct
    // ballot without votes: the figures give unread ballots and copies lines of their own.
    const auto read = [&](long long b) {
        // Ballot numbers start at 1 and the list at 0. A ballot past the end of the list counts as
        // read, so a run that recorded no counting states keeps all its ballots in the classes.
        return static_cast<std::size_t>(b - 1) >= results.counting.size() ||
               results.counting[static_cast<std::size_t>(b - 1)] == BallotCounting::Read;
    };
    const BallotClasses classes = classifyBallots(results.verdicts, project.electCount);
    for (std::size_t c = 0; c < kBallotClassCount; ++c)
        figures.classes[c] = static_cast<int>(std::count_if(classes.ballots[c].begin(), classes.ballots[c].end(), read));
    for (const BallotCounting counting : results.counting) {
        if (counting == BallotCounting::ReadingFailed) ++figures.unreadable;
        if (counting == BallotCounting::Duplicate) ++figures.duplicates;
        if (counting == BallotCounting::NotABallot) ++figures.notBallots;
    }
    // Unreadable ballots stay in the count, since they were returned all the same. 45 images with
    // 3 duplicates, 1 page that is no ballot and 2 unreadable ones give 41 counted.
    figures.counted = results.imageCount - figures.duplicates - figures.notBallots;
    figures.flagged = flaggedCount(results.reviews);
    figures.decided = static_cast<int>(
        std::count_if(results.reviews.begin(), results.reviews.end(), [](const BallotReview& r) { return r.decided(); }));
    return makeResultTable(candidateTallies(project, results.voteCounts), project.electCount, figures);
}

double shareOf(int votesFor, int ballotsCounted) {
    return ballotsCounted > 0 ? static_cast<double>(votesFor) / ballotsCounted : 0.0;
}

QString shareText(int votesFor, int ballotsCounted) {
    if (ballotsCounted <= 0) return QStringLiteral("-");
    // In hundredths of a per cent, exact for every share of a 16-bit count.
    const double hundredths = roundHalfEven(static_cast<double>(votesFor) * 10000.0 / ballotsCounted);
    const long long whole = static_cast<long long>(hundredths);
    // The remainder is padded to two digits: 1 vote of 2000 gives 5 hundredths, shown as "0.05%"
    // and not "0.5%".
    return QStringLiteral("%1.%2%").arg(whole / 100).arg(whole % 100, 2, 10, QLatin1Char('0'));
}

void applyElection(ResultTable& table, const ElectionFigures& figures) {
    // Any earlier outcome is dropped first, so the table can be judged again with other figures,
    // or with default ones to return to the plain ranking.
    table.election.reset();
    for (ResultRow& row : table.rows) row.standing = Standing::NotElected;
    if (figures.isDefault()) return;
    ElectionResult election{figures, table.figures.counted, {}, {}, {}};
    election.validity = electionValidity(figures, election.ballotsReturned);
    election.doubts = doubtfulFigures(figures, election.ballotsReturned);
    // Collected in the order of the rows, written-in names included, so that the standings that
    // come back can be matched to the rows by index.
    std::vector<int> votesFor;
    for (const ResultRow& row : table.rows) votesFor.push_back(row.votes[0]);
    election.outcome = decideElection(votesFor, table.electCount, majorityBaseCount(figures, election.ballotsReturned));
    // A void election elects nobody: the line and the ranking are shown, no seat is filled.
    if (election.validity == Validity::Void) {
        // Only the seats are taken back. The threshold in the outcome is kept, because rowMarks
        // and the rule text still use it.
        std::fill(election.outcome.standings.begin(), election.outcome.standings.end(), Standing::NotElected);
        election.outcome.tiedSeats = 0;
        election.outcome.vacancies = 0;
    }
    for (std::size_t i = 0; i < table.rows.size(); ++i) table.rows[i].standing = election.outcome.standings[i];
    table.election = std::move(election);
}

QStringList rowMarks(const ResultRow& row, const ResultTable& table) {
    const int electCount = table.electCount;
    QStringList marks;
    if (row.writeIn) marks.append(QStringLiteral("另选"));
    // With an election the standing alone decides the marks, and the function returns before the
    // marks of the plain ranking, so the two kinds are not mixed in one row.
    if (table.election) {
        switch (row.standing) {
            case Standing::Elected: marks.append(QStringLiteral("当选")); break;
            case Standing::Tied: marks.append(QStringLiteral("并列（需再次投票）")); break;
            case Standing::NotElected:
                // Marks a row that reached the threshold but holds no seat, as happens when the
                // seats are filled by others or the election is void. The test for votes keeps a
                // row with none unmarked should the threshold be 0.
                if (row.votes[0] > 0 && row.votes[0] >= table.election->outcome.threshold)
                    marks.append(QStringLiteral("过半数"));
                break;
        }
        return marks;
    }
    // Tested before leading, because a tied row leads as well and would otherwise be shown as
    // safely within the line.
    if (row.tiedAcrossLine) {
        marks.append(QStringLiteral("并列第%1名").arg(row.place));
    } else if (row.leading) {
        marks.append(QStringLiteral("前%1名").arg(electCount));
    }
    if (row.majority) marks.append(QStringLiteral("过半数"));
    return marks;
}

bool rowStandsOut(const ResultRow& row, const ResultTable& table) {
    return table.election ? row.standing == Standing::Elected : row.leading;
}

QStringList electionLines(const ResultTable& table) {
    if (!table.election) return {};
    const ElectionResult& e = *table.election;
    QStringList figures;
    // A figure that was not entered is shown as such rather than as 0. The ballots returned come
    // from the count, so that figure has a value every time.
    const auto figure = [&](const QString& name, const std::optional<int>& value, const QString& unit) {
        figures.append(name + u'：' + (value ? QString::number(*value) + unit : QStringLiteral("未输入")));
    };
    figure(QStringLiteral("应到人数"), e.figures.entitled, QStringLiteral("人"));
    figure(QStringLiteral("实到人数"), e.figures.present, QStringLiteral("人"));
    figure(QStringLiteral("发出选票数"), e.figures.handedOut, QStringLiteral("张"));
    figure(QStringLiteral("收回选票数"), e.ballotsReturned, QStringLiteral("张"));
    QStringList lines = {figures.join(QStringLiteral("    "))};
    if (const QString validity = validityText(e.validity); !validity.isEmpty()) lines.append(validity);
    for (const QString& doubt : e.doubts) lines.append(QStringLiteral("请核对：") + doubt);
    lines.append(ruleText(e.figures.base, e.outcome));
    const auto elected = std::count(e.outcome.standings.begin(), e.outcome.standings.end(), Standing::Elected);
    // A void election gets no remarks on the outcome, since its seats were not filled by the
    // votes.
    if (e.validity == Validity::Void) {
        lines.append(QStringLiteral("应选%1人，选举无效，无人当选").arg(table.electCount));
    } else {
        lines.append(QStringLiteral("应选%1人，当选%2人").arg(table.electCount).arg(elected));
        lines.append(outcomeRemarks(e.outcome));
    }
    return lines;
}

std::vector<DecidedBallot> decidedBallots(const std::vector<BallotReview>& reviews) {
    std::vector<DecidedBallot> decided;
    for (std::size_t i = 0; i < reviews.size(); ++i)
        if (reviews[i].decided()) decided.push_back({static_cast<int>(i + 1), reviews[i].fileName});
    return decided;
}

std::vector<ListedReview> reviewListOf(const std::vector<BallotReview>& reviews) {
    // Indexed by vote code. Entry 0 only holds the place of a slot without a vote and is not
    // printed.
    static const std::array<QString, 6> votes = {QString(),
                                                 QStringLiteral("赞成"),
                                                 QStringLiteral("反对"),
                                                 QStringLiteral("弃权"),
                                                 QStringLiteral("作废"),
                                                 QStringLiteral("另选")};
    std::vector<ListedReview> listed;
    for (std::size_t i = 0; i < reviews.size(); ++i) {
        const BallotReview& review = reviews[i];
        // A ballot that was turned is listed too, even when it needs no review and no decision was
        // made on it.
        if (!review.flagged() && !review.decided() && !review.turned) continue;
        ListedReview entry{static_cast<int>(i + 1), review.fileName, review.sha256, {}, {}};
        for (const BallotReason& reason : review.reasons) entry.reasons.append(reasonText(reason));
        // The reasons for leaving a page out come before its votes: a page that is not counted
        // shows no votes, even if a decision on them exists.
        if (review.notABallot) {
            entry.decision = kNotABallotWords + QStringLiteral("，不计入");
        } else if (!review.sameSheetAs.isEmpty()) {
            entry.decision = kSameSheetWords + QStringLiteral("，本张不计入");
        } else if (review.decided()) {
            QStringList votesDecided;
            const std::vector<int> codes = voteCodesOf(review.decision);
            // Slots without a vote, and codes beyond the list of words, are passed over, but the
            // others keep their own numbers: codes 1, 0, 2 give "第1栏赞成，第3栏反对".
            for (std::size_t slot = 0; slot < codes.size(); ++slot)
                if (codes[slot] > 0 && static_cast<std::size_t>(codes[slot]) < votes.size())
                    votesDecided.append(
                        QStringLiteral("第%1栏%2").arg(slot + 1).arg(votes[static_cast<std::size_t>(codes[slot])]));
            entry.decision =
                votesDecided.isEmpty() ? QStringLiteral("各栏都不计票") : votesDecided.join(QStringLiteral("，"));
        }
        // Put in front of whatever was decided, or left alone as the whole text when there is no
        // decision, so no stray comma appears.
        if (review.turned)
            entry.decision = kTurnedWords + (entry.decision.isEmpty() ? QString() : u'，' + entry.decision);
        listed.push_back(std::move(entry));
    }
    return listed;
}

QStringList figureLines(const BallotFigures& figures) {
    // The words follow the order of the ballot classes, as both arrays are read with the same
    // index below; a change to that order has to be made here too.
    static const std::array<QString, kBallotClassCount> names = {
        QStringLiteral("正确识别"), QStringLiteral("无效"), QStringLiteral("出现另选他人"), QStringLiteral("出现弃权"),
        QStringLiteral("出现作废")};
    QStringList lines = {QStringLiteral("统计选票：%1张").arg(figures.counted)};
    for (std::size_t c = 0; c < kBallotClassCount; ++c)
        lines.append(QStringLiteral("%1：%2张").arg(names[c]).arg(figures.classes[c]));
    if (figures.unreadable > 0) lines.append(QStringLiteral("无法识别：%1张").arg(figures.unreadable));
    if (figures.duplicates > 0) lines.append(QStringLiteral("重复的选票文件（未计入）：%1张").arg(figures.duplicates));
    if (figures.notBallots > 0) lines.append(QStringLiteral("不是选票（未计入）：%1张").arg(figures.notBallots));
    lines.append(QStringLiteral("需要复核：%1张").arg(figures.flagged));
    lines.append(QStringLiteral("经复核裁定：%1张").arg(figures.decided));
    return lines;
}

QString pendingReviewWarning(const BallotFigures& figures) {
    if (figures.flagged == 0) return {};
    return QStringLiteral("注意：还有%1张选票需要复核，结果可能因此改变；复核裁定后请重新统计。").arg(figures.flagged);
}

}  // namespace votarel
