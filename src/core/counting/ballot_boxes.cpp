#include "core/counting/ballot_boxes.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

#include "core/counting/ballot_decisions.h"
#include "core/counting/ink_signature_file.h"
#include "core/counting/rescan_search.h"
#include "core/counting/ballot_review.h"
#include "core/storage/file_listing.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

constexpr int kMostBoxNameLength = 30;
constexpr qint64 kMostScanBytes = 1LL << 30;

[[noreturn]] void refuse(const QString& boxName, const QString& why) {
    raise(ErrorNumber::TypeMismatch, QStringLiteral("票箱“%1”不能合并：%2").arg(boxName, why));
}

// What the count made of each ballot, rebuilt from its review file by the count's own
// rules: a later copy of a scan, a sheet decided scanned again and a page decided not to
// be a ballot are not counted, a decision stands in for the reading, and a reading that
// failed is counted without votes. countedBefore holds scans an earlier box counted: copies here.
RunResults resultsOfReviews(const ProjectRecord& project, std::vector<BallotReview> reviews,
                            const QSet<QString>& countedBefore) {
    RunResults results;
    results.voteCounts = VoteCounts(project.candidateCount);
    results.imageCount = static_cast<std::int16_t>(reviews.size());
    results.verdicts = BallotVerdicts::withUpperBound(results.imageCount);
    QSet<QString> seen;
    for (std::size_t i = 0; i < reviews.size(); ++i) {
        const BallotReview& review = reviews[i];
        // A sheet decided scanned again was left out by its count, which wrote the decision
        // only when the scan it repeats was counted before it.
        const bool copy =
            seen.contains(review.sha256) || countedBefore.contains(review.sha256) || !review.sameSheetAs.isEmpty();
        seen.insert(review.sha256);
        if (copy) {
            results.counting.push_back(BallotCounting::Duplicate);
            continue;
        }
        if (review.notABallot) {
            results.counting.push_back(BallotCounting::NotABallot);
            continue;
        }
        BallotVerdict verdict = !review.decision.bySlot.empty() ? review.decision : review.reading;
        if (verdict.bySlot.empty()) {
            // A record cannot tell a one-slot ballot read blank from no reading: the count
            // names every failed reading among the reasons.
            if (hasReasonOf(review.reasons, ReasonKind::Unreadable) || project.maxPersons != 1) {
                results.counting.push_back(BallotCounting::ReadingFailed);
                continue;
            }
            verdict.bySlot.push_back(SlotVerdict{kNoVote});
        }
        tallyBallot(verdict, project.electCount, results.voteCounts);
        results.verdicts(static_cast<long long>(i) + 1) = verdict;
        results.counting.push_back(BallotCounting::Read);
    }
    results.reviews = std::move(reviews);
    return results;
}

// The scans of a box as its count found them: the same names, and no file changed since.
// A file not written since the count began is taken as it was; only the others are read,
// so a folder copied with its times kept is checked in moments. Copying without the times
// makes every scan newer than the count, and every one is then checked by its SHA-256.
// Returns each scan's file as the system knows it (a link's target), in the review's order.
std::vector<QString> checkScansUnchanged(const QString& boxName, const QString& folder, const QString& canonicalFolder,
                                         const ReviewFile& review, const QDateTime& logWritten,
                                         const CombineProgress& progress) {
    const QStringList listed = listBallotFiles(folder).valueOrRaise();
    QSet<QString> counted;
    for (const BallotReview& r : review.reviews) counted.insert(r.fileName);
    for (const QString& name : listed)
        if (!counted.contains(name))
            refuse(boxName, QStringLiteral("统计后文件夹中多了图片“%1”，请重新统计该票箱").arg(name));
    const QSet<QString> present(listed.begin(), listed.end());
    for (const BallotReview& r : review.reviews)
        if (!present.contains(r.fileName))
            refuse(boxName, QStringLiteral("统计后文件夹中少了图片“%1”，请重新统计该票箱").arg(r.fileName));
    // A file changed within the second the count started, or while it ran, is newer than
    // the earlier of the two.
    const QDateTime since = std::min(review.origin.value().startedAt, logWritten);
    std::vector<const BallotReview*> toRead;
    std::vector<QString> files;
    files.reserve(review.reviews.size());
    const qint64 sinceMs = since.toMSecsSinceEpoch();
    for (const BallotReview& r : review.reviews) {
        // One look at each file; only a link is followed to where it leads.
        const QString path = QDir(folder).filePath(r.fileName);
        const std::optional<FileStamp> stamp = fileStamp(path);
        if (!stamp) refuse(boxName, QStringLiteral("统计后文件夹中少了图片“%1”，请重新统计该票箱").arg(r.fileName));
        if (stamp->modifiedMs >= sinceMs) toRead.push_back(&r);
        files.push_back(stamp->link ? QFileInfo(path).canonicalFilePath() : canonicalFolder + u'/' + r.fileName);
    }
    for (std::size_t i = 0; i < toRead.size(); ++i) {
        if (progress) progress(static_cast<int>(i), static_cast<int>(toRead.size()));
        const QString sha256 = fileSha256(QDir(folder).filePath(toRead[i]->fileName), kMostScanBytes).valueOrRaise();
        if (sha256 != toRead[i]->sha256)
            refuse(boxName, QStringLiteral("图片“%1”在统计后有改动，请重新统计该票箱").arg(toRead[i]->fileName));
    }
    return files;
}

// A scan decided a rescan of a sheet whose first scan is in an earlier box: its count could
// not leave it out (the scan it repeats is not in its folder) and said so among its
// reasons; here it is left out, as a count leaves out a rescan within its folder, while the
// scan it repeats is counted in an earlier box. Decided since its count, it waits for the
// next count, as every decision does.
void leaveOutRescansOfEarlierBoxes(const CombinedCount& combined,
                                   const QHash<QString, std::pair<std::size_t, std::size_t>>& firstOfScan,
                                   const QString& decisionPath, std::vector<BallotReview>& reviews) {
    const BallotReason waiting = ballotReason(ReasonKind::DecisionUnusable, kRescanOfUncountedWords);
    const auto said = [&](const BallotReview& r) {
        return std::find(r.reasons.begin(), r.reasons.end(), waiting) != r.reasons.end();
    };
    if (std::none_of(reviews.begin(), reviews.end(), said)) return;
    // The count read this file; one it could not read failed the count.
    const Outcome<DecisionBook> book = DecisionBook::load(decisionPath);
    if (!book) return;
    for (BallotReview& r : reviews) {
        if (!said(r)) continue;
        const BallotDecision* decision = book.value().forHash(r.sha256);
        if (decision == nullptr || decision->sameSheetAs.isEmpty()) continue;
        const auto first = firstOfScan.constFind(decision->sameSheetAs);
        if (first == firstOfScan.cend() || first->first >= combined.boxes.size() ||
            combined.boxes[first->first].results.counting[first->second] != BallotCounting::Read)
            continue;
        r.sameSheetAs = decision->sameSheetAs;
        r.reasons.erase(std::remove(r.reasons.begin(), r.reasons.end(), waiting), r.reasons.end());
    }
}

// One sheet scanned into two boxes (fed again at another station, or its scan saved again
// into another box's folder): each box's count kept its ballots' ink signatures beside its
// review file, and the boxes' ballots are searched together. Both scans of a pair in two
// boxes go before a person, counted until one decides; pairs within a box its count named.
void findRescansAcrossBoxes(const ProjectRecord& project, CombinedCount& combined) {
    RescanSearch search;
    std::vector<std::pair<std::size_t, std::size_t>> added;  // (box, ballot) by the search's number
    for (std::size_t b = 0; b < combined.boxes.size(); ++b) {
        BoxCount& box = combined.boxes[b];
        const QString path = QDir(box.box.folder).filePath(inkSignatureFileName(project.projectName));
        if (!QFileInfo(path).isFile()) {
            combined.warnings.append(
                QStringLiteral("票箱“%1”没有墨迹签名文件（是旧版本统计的），未与其他票箱查找同一张选票的"
                               "重复扫描，重新统计该票箱后即可查找")
                    .arg(box.box.name));
            continue;
        }
        const auto read = readInkSignatureFile(path, box.results.reviews.size());
        if (!read) {
            combined.warnings.append(
                QStringLiteral("票箱“%1”的墨迹签名文件无法读取，未与其他票箱查找同一张选票的重复扫描："
                               "%2。重新统计该票箱即可重写该文件")
                    .arg(box.box.name, read.error().messageText()));
            continue;
        }
        for (std::size_t i = 0; i < box.results.reviews.size(); ++i) {
            if (box.results.counting[i] != BallotCounting::Read) continue;
            const auto signature = read.value().constFind(box.results.reviews[i].sha256);
            if (signature == read.value().cend()) continue;
            for (const std::size_t earlier : search.add(added.size(), *signature)) {
                const auto [otherBox, other] = added[earlier];
                if (otherBox == b) continue;
                BoxCount& earlierBox = combined.boxes[otherBox];
                BallotReview& first = earlierBox.results.reviews[other];
                BallotReview& later = box.results.reviews[i];
                addReasonOnce(first.reasons,
                              ballotReason(ReasonKind::PossibleRescan, fileInBox(box.box.name, later.fileName)));
                addReasonOnce(later.reasons,
                              ballotReason(ReasonKind::PossibleRescan, fileInBox(earlierBox.box.name, first.fileName)));
            }
            added.emplace_back(b, i);
        }
    }
}

}  // namespace

QString defaultBoxName(const QString& folder) {
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    return name.isEmpty() ? QDir::cleanPath(folder) : name;
}

std::optional<QString> boxNameProblem(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("票箱名称不能为空");
    if (name.size() > kMostBoxNameLength) return QStringLiteral("票箱名称不能超过%1个字").arg(kMostBoxNameLength);
    if (std::any_of(name.begin(), name.end(), isControlCharacter)) return QStringLiteral("票箱名称中不能含有控制字符");
    return std::nullopt;
}

QString fileInBox(const QString& boxName, const QString& fileName) { return boxName + u'/' + fileName; }

Outcome<CombinedCount> combineBallotBoxes(const ProjectRecord& project, const std::vector<BallotBox>& boxes,
                                          const CombineProgress& progress) {
    return guard([&] {
        if (boxes.empty()) raise(ErrorNumber::InvalidCall, QStringLiteral("没有要合并的票箱"));
        if (const auto problem = projectNameFileProblem(project.projectName)) raise(ErrorNumber::InvalidCall, *problem);
        CombinedCount combined;
        QHash<QString, QString> boxOfFolder, boxOfName, boxOfFile;
        // The first counted file of each scan's bytes, over the boxes so far.
        QHash<QString, std::pair<std::size_t, std::size_t>> firstOfScan;
        const QString formSha256 = formChecksum(project), candidatesSha256 = candidatesChecksum(project);
        for (const BallotBox& given : boxes) {
            BoxCount box;
            box.box.folder = QFileInfo(given.folder).absoluteFilePath();
            box.box.name = given.name.trimmed().isEmpty() ? defaultBoxName(box.box.folder) : given.name.trimmed();
            const QString& name = box.box.name;
            if (!QFileInfo(box.box.folder).isDir())
                raise(RuntimeError::of(ErrorNumber::PathNotFound).about(box.box.folder));
            const QString canonical = QFileInfo(box.box.folder).canonicalFilePath();
            if (boxOfFolder.contains(canonical))
                raise(ErrorNumber::InvalidCall, QStringLiteral("票箱“%1”和“%2”是同一个文件夹，不能合并两次")
                                                    .arg(boxOfFolder.value(canonical), name));
            boxOfFolder.insert(canonical, name);
            if (const auto problem = boxNameProblem(name)) raise(ErrorNumber::InvalidCall, *problem + u'：' + name);
            if (boxOfName.contains(name)) raise(ErrorNumber::InvalidCall, QStringLiteral("两个票箱同名：%1").arg(name));
            boxOfName.insert(name, name);

            const QDir folder(box.box.folder);
            box.logPath = folder.filePath(project.logFileName);
            box.reviewPath = folder.filePath(reviewFileName(project.projectName));
            if (!QFileInfo(box.logPath).isFile() || !QFileInfo(box.reviewPath).isFile())
                refuse(name, QStringLiteral("文件夹中没有本项目的统计记录，请先统计该票箱：%1")
                                 .arg(QDir::toNativeSeparators(box.box.folder)));
            Outcome<ReviewFile> read = readCountReview(box.reviewPath, box.logPath);
            if (!read)
                raise(RuntimeError{read.error().number,
                                   QStringLiteral("票箱“%1”：%2").arg(name, read.error().description)});
            const ReviewFile review = std::move(read).value();
            const CountOrigin& origin = review.origin.value();  // a count's review file names its count
            if (origin.formSha256.isEmpty())
                refuse(name, QStringLiteral("统计记录没有记下所属的项目（是旧版本统计的），请重新统计该票箱"));
            if (origin.formSha256 != formSha256)
                refuse(name, QStringLiteral("它是按另一种选票表格统计的，不属于本项目"));
            if (origin.candidatesSha256 != candidatesSha256)
                refuse(name, QStringLiteral("统计时的候选人或应选人数与本项目不同，不属于本项目"));
            if (review.reviews.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
                refuse(name, QStringLiteral("复核清单中的选票超过32767张"));
            const QDateTime logWritten = QFileInfo(box.logPath).lastModified();
            const std::vector<QString> files =
                checkScansUnchanged(name, box.box.folder, canonical, review, logWritten, progress);

            std::vector<BallotReview> reviews = review.reviews;
            leaveOutRescansOfEarlierBoxes(combined, firstOfScan, folder.filePath(decisionFileName(project.projectName)),
                                          reviews);
            QSet<QString> countedBefore;
            for (std::size_t i = 0; i < reviews.size(); ++i) {
                BallotReview& r = reviews[i];
                const QString& file = files[i];
                if (const auto other = boxOfFile.constFind(file); other != boxOfFile.cend())
                    raise(ErrorNumber::InvalidCall, QStringLiteral("同一个图片文件出现在票箱“%1”和“%2”中：%3")
                                                        .arg(*other, name, QDir::toNativeSeparators(file)));
                boxOfFile.insert(file, name);
                const auto first = firstOfScan.constFind(r.sha256);
                if (first == firstOfScan.cend()) {
                    firstOfScan.insert(r.sha256, {combined.boxes.size(), i});
                    continue;
                }
                if (first->first == combined.boxes.size()) continue;  // a copy within the box: its count said so
                BoxCount& earlier = combined.boxes[first->first];
                BallotReview& original = earlier.results.reviews[first->second];
                countedBefore.insert(r.sha256);
                // A copy a person already decided in its own box was looked at: it stays
                // uncounted, and neither file is put before anyone again.
                if (r.decided()) continue;
                addReasonOnce(original.reasons, duplicateReason(fileInBox(name, r.fileName)));
                addReasonOnce(r.reasons, duplicateReason(fileInBox(earlier.box.name, original.fileName)));
            }
            box.results = resultsOfReviews(project, std::move(reviews), countedBefore);
            box.results.startedAt = origin.startedAt;
            box.results.readingBounds = origin.bounds;
            box.results.reviewFileSha256 = review.sha256;
            // Decisions apply when a box is counted: one made since waits for its next count.
            if (const QFileInfo decisions(folder.filePath(decisionFileName(project.projectName)));
                decisions.isFile() && decisions.lastModified() > logWritten)
                combined.warnings.append(
                    QStringLiteral("票箱“%1”统计后又有新的裁定，重新统计该票箱后才计入").arg(name));
            box.writeInNames =
                WriteInBook::load(folder.filePath(writeInNameFileName(project.projectName))).valueOrRaise();
            combined.boxes.push_back(std::move(box));
        }
        findRescansAcrossBoxes(project, combined);
        // Figures last: a later box's copy or rescan adds a reason to an earlier box's scan.
        for (BoxCount& box : combined.boxes) {
            box.figures = makeResultTable(project, box.results).figures;
            BallotFigures& sum = combined.figures;
            const BallotFigures& f = box.figures;
            sum.counted += f.counted;
            for (std::size_t c = 0; c < kBallotClassCount; ++c) sum.classes[c] += f.classes[c];
            sum.flagged += f.flagged;
            sum.decided += f.decided;
            sum.unreadable += f.unreadable;
            sum.duplicates += f.duplicates;
            sum.notBallots += f.notBallots;
            if (f.flagged > 0)
                combined.warnings.append(
                    QStringLiteral("票箱“%1”还有%2张选票需要复核").arg(box.box.name).arg(f.flagged));
            const std::vector<CandidateTally> tallies = candidateTallies(project, box.results.voteCounts);
            if (combined.tallies.empty()) {
                combined.tallies = tallies;
                continue;
            }
            for (std::size_t c = 0; c < tallies.size(); ++c)
                for (std::size_t k = 0; k < tallies[c].votes.size(); ++k)
                    combined.tallies[c].votes[k] += tallies[c].votes[k];
        }
        return combined;
    });
}

ResultTable combinedResultTable(const ProjectRecord& project, const CombinedCount& combined) {
    ResultTable table = makeResultTable(combined.tallies, project.electCount, combined.figures);
    // Each box's names apply to its own scans; a scan counted in an earlier box is left to it.
    WriteInTally sum;
    for (const BoxCount& box : combined.boxes) {
        std::vector<UsedWriteIn> used;
        for (const UsedWriteIn& writeIn : usedWriteIns(box.results.reviews, project.electCount)) {
            const std::size_t index = static_cast<std::size_t>(writeIn.ballot - 1);
            if (box.results.counting[index] == BallotCounting::Duplicate) continue;
            used.push_back(writeIn);
        }
        const WriteInTally tally = tallyWriteIns(used, box.writeInNames);
        sum.unnamed += tally.unnamed;
        sum.stale += tally.stale;
        for (const std::pair<QString, int>& named : tally.votes) {
            const auto found = std::find_if(sum.votes.begin(), sum.votes.end(),
                                            [&](const std::pair<QString, int>& v) { return v.first == named.first; });
            if (found == sum.votes.end()) {
                sum.votes.push_back(named);
            } else {
                found->second += named.second;
            }
        }
    }
    std::stable_sort(sum.votes.begin(), sum.votes.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    addWriteIns(table, sum);
    return table;
}

std::vector<BallotReview> combinedReviews(const CombinedCount& combined) {
    std::vector<BallotReview> reviews;
    for (const BoxCount& box : combined.boxes)
        for (BallotReview review : box.results.reviews) {
            review.fileName = fileInBox(box.box.name, review.fileName);
            reviews.push_back(std::move(review));
        }
    return reviews;
}

}  // namespace votarel
