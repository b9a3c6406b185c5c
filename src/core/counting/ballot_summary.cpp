/*
 * Sorts the ballots of a run into classes and turns the classes and the tallies into lines of text
 * for the run log and the result list. Readings held in memory and records read back as text are
 * both reduced to slot codes and judged by one shared rule, so the two cannot disagree on a class.
 * The classes are gathered first, as ballot numbers with the persons selected, and the summary is
 * written from them. One parser goes the other way and takes a ballot's number and file name out
 * of a summary line.
 */
#include "core/counting/ballot_summary.h"

#include <QDir>
#include <array>
#include <vector>

#include "core/base/checked_int.h"
#include "core/base/number_text.h"
#include "core/storage/file_listing.h"
#include "core/storage/project_file.h"

namespace votarel {

namespace {

// The one rule of the classes, over the codes of a ballot's slots in order (codeOf gives a
// slot's code).
template <typename Slots, typename CodeOf>
BallotClass classOfCodes(const Slots& ballotSlots, CodeOf codeOf, std::int16_t electCount, std::int16_t& selectedOut) {
    // A ballot can hold several kinds of slot at once, so the kinds are counted first and the
    // class is chosen after.
    Int16 selected = 0, writeIns = 0, abstains = 0, voids = 0;
    for (const auto& slot : ballotSlots) {
        const int code = codeOf(slot);
        if (approvesPerson(code)) selected += Int16(1);
        if (code == kVoteWriteIn) writeIns += Int16(1);
        if (code == kVoteAbstain) abstains += Int16(1);
        if (code == kVoteVoid) voids += Int16(1);
    }
    // Set before the class is chosen, so that the caller gets the number for an invalid ballot
    // too.
    selectedOut = selected.raw();
    // The order of these tests is the precedence: too many approvals outweigh everything else,
    // then a write-in, then void before abstention. One write-in and two void slots give WriteIn;
    // one void and three abstentions give Void.
    if (approvesTooMany(selected.raw(), electCount)) return BallotClass::Invalid;
    if (writeIns > Int16(0)) return BallotClass::WriteIn;
    if (voids > Int16(0)) return BallotClass::Void;
    if (abstains > Int16(0)) return BallotClass::Abstention;
    return BallotClass::Correct;
}

}  // namespace

BallotClass classifyVerdict(const BallotVerdict& verdict, std::int16_t electCount, std::int16_t& selected) {
    const auto codeOfSlot = [](const SlotVerdict& slot) { return slot.code; };
    return classOfCodes(verdict.bySlot, codeOfSlot, electCount, selected);
}

BallotClass classifyRecord(const QString& record, std::int16_t electCount, std::int16_t& selected) {
    std::vector<int> codes;
    // An empty record leaves no codes, so it selects nobody.
    if (!record.isEmpty()) {
        for (const RecordEntry& entry : parseRecord(record)) {
            // A short entry is an unused slot; the entries behind it count as the tally
            // counts them, so that a ballot the tally leaves out is never listed as correct.
            if (!entry.used()) continue;
            // Must come before code(), so that a used entry lacking fields fails here.
            entry.requireFields();
            codes.push_back(entry.code());
        }
    }
    const auto itself = [](int code) { return code; };
    return classOfCodes(codes, itself, electCount, selected);
}

QChar classLetter(BallotClass ballotClass) {
    // Indexed by the enumerator's value: the letters must stay in the order of BallotClass.
    static const char16_t letters[] = u"OWFQE";
    return QChar(letters[static_cast<int>(ballotClass)]);
}

BallotClasses classifyBallots(const BallotVerdicts& verdicts, std::int16_t electCount) {
    BallotClasses classes;
    // Sized before the loop, because classifyVerdict writes each number straight into its element.
    classes.selected = IndexedArray<std::int16_t>::withUpperBound(verdicts.upperBound());
    for (long long b = 1; b <= verdicts.upperBound(); ++b) {
        // Stands in for a ballot without a verdict: it has no slots, so the ballot still gets a
        // class and a selected count of 0.
        static const BallotVerdict notRead;
        const BallotClass c = classifyVerdict(verdicts(b) ? *verdicts(b) : notRead, electCount, classes.selected(b));
        classes.ballots[static_cast<std::size_t>(c)].push_back(b);
    }
    return classes;
}

QStringList ballotSummaryLines(const BallotClasses& classes, const QStringList& fileNames) {
    // In the order of BallotClass, since the class index picks the header.
    static const std::array<QString, kBallotClassCount> headers = {
        QStringLiteral("[正确识别的选票共有("), QStringLiteral("[无效的选票共有("),
        QStringLiteral("[出现另选他人的选票共有("), QStringLiteral("[出现弃权的选票共有("),
        QStringLiteral("[出现作废的选票共有(")};
    QStringList lines;
    for (std::size_t c = 0; c < kBallotClassCount; ++c) {
        const auto& ballots = classes.ballots[c];
        if (ballots.empty()) continue;
        lines.append(kRuleLine47);
        lines.append(headers[c] + QString::number(ballots.size()) + QStringLiteral(")张]"));
        for (const long long b : ballots) {
            // Fails when the list of names is shorter than the ballots, rather than reading past
            // its end.
            if (b - 1 >= fileNames.size()) raise(ErrorNumber::SubscriptOutOfRange);
            // The file name is filled in last: a name containing "%1" would otherwise have that
            // part replaced by a later arg.
            lines.append(QStringLiteral("%1,选(%2)人,%3").arg(b).arg(classes.selected(b)).arg(fileNames[b - 1]));
        }
    }
    return lines;
}

std::optional<BallotLine> parseBallotLine(const QString& line) {
    if (!line.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive) &&
        !line.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive))
        return std::nullopt;
    // The number stands before the first comma and the name behind the last:
    // "12,选(5)人,scan012.bmp" gives 12 and scan012.bmp.
    const QStringList fields = line.split(u',');
    const QString& name = fields.last();
    // Tested before the number is converted, so a line with an unfit name gives nullopt even if
    // its number would overflow.
    if (!isPlainFileName(name)) return std::nullopt;
    return BallotLine{toInt16(leadingNumber(fields.first())), name};
}

QStringList projectInfoLines(const ProjectRecord& project, const QString& imageFolder, qsizetype imageCount) {
    return {QStringLiteral("表格类别:") + project.formCategory,
            QStringLiteral("表格大小:%1 X %2").arg(project.colCount).arg(project.rowCount),
            QStringLiteral("最多人数:%1").arg(project.maxPersons),
            QStringLiteral("候选人数:%1").arg(project.candidateCount),
            QStringLiteral("应选人数:%1").arg(project.electCount),
            QStringLiteral("图片位置:") + QDir::toNativeSeparators(imageFolder),
            QStringLiteral("图片数量:%1").arg(imageCount)};
}

std::vector<CandidateTally> candidateTallies(const ProjectRecord& project, const VoteCounts& counts) {
    std::vector<CandidateTally> tallies;
    for (long long c = 1; c <= project.candidateCount; ++c) {
        CandidateTally tally{project.candidateNames(c), {}};
        // Kinds are numbered from 1 in the counts and from 0 in votes.
        for (int k = 1; k <= 4; ++k) tally.votes[static_cast<std::size_t>(k - 1)] = counts.at(c, k);
        tallies.push_back(tally);
    }
    return tallies;
}

QStringList resultLines(const ProjectRecord& project, const std::vector<CandidateTally>& tallies) {
    QStringList lines;
    for (long long m = 1; m <= project.headerLineCount; ++m) lines.append(project.headerLines(m));
    for (const CandidateTally& tally : tallies) {
        // The empty second cell makes the double bar after the name. Votes of 12, 0, 3 and 0 for A
        // give "A:||0012|----|0003|----"; a count of 12345 is written in full, as 4 is only the
        // least width.
        QStringList cells = {tally.name + QStringLiteral(":"), QString()};
        for (const int count : tally.votes)
            cells.append(count <= 0 ? QStringLiteral("----") : QStringLiteral("%1").arg(count, 4, 10, QLatin1Char('0')));
        lines.append(cells.join(u'|'));
    }
    return lines;
}

}  // namespace votarel
