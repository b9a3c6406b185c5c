#include "core/counting/counting_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "core/base/checked_int.h"
#include "core/base/checksum.h"
#include "core/base/number_text.h"
#include "core/base/rounding.h"
#include "core/counting/ballot_decisions.h"
#include "core/counting/ballot_prefetcher.h"
#include "core/counting/ink_signature_file.h"
#include "core/counting/rescan_search.h"
#include "core/counting/ballot_summary.h"
#include "core/counting/folder_lock.h"
#include "core/recognition/second_reading.h"
#include "core/storage/file_listing.h"
#include "core/storage/output_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The run log is written line by line as the run goes, under a temporary name beside the
// old log, and put in its place when the run ends: a link planted under the log's name is
// replaced, never followed, and a run that fails still leaves what it wrote, in whole lines
// (unless the log itself could not be written: then the old one stays).
class RunLog {
public:
    explicit RunLog(const QString& path) : file_(path) {}
    ~RunLog() {
        if (!closed_) file_.commitWhatWasWritten();
    }
    void write(const QString& line) {
        const QByteArray bytes = encodeGbkOrRaise(line) + "\r\n";
        file_.write(bytes);
        digest_.add(bytes);
    }
    void write(const QStringList& lines) {
        for (const QString& line : lines) write(line);
    }
    // Puts the log in place; the SHA-256 of its bytes, by which the review file names it.
    QString close() {
        file_.commit();
        closed_ = true;
        return digest_.finish();
    }

private:
    OutputFile file_;
    Sha256 digest_;
    bool closed_ = false;
};

}  // namespace

QString ballotRecord(const RunResults& results, long long ballot) {
    if (ballot < 1 || ballot > results.verdicts.upperBound() || !results.verdicts(ballot)) return QString();
    return formatRecord(*results.verdicts(ballot));
}

BallotReason duplicateReason(const QString& otherFile) { return ballotReason(ReasonKind::DuplicateFile, otherFile); }

QString logTimeText(const QTime& time, const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(u't');
    return locale.toString(time, format.trimmed());
}

QString elapsedLine(float startReading, float endReading, const QLocale& locale) {
    const double start = roundHalfEven(static_cast<double>(startReading));
    double elapsed = static_cast<double>(endReading) - start;
    if (endReading < startReading) elapsed += kSecondsPerDay;
    const QString number = formatGeneral(elapsed, locale.decimalPoint().at(0));
    return QStringLiteral("用时:") + (elapsed < 0 ? QString() : QStringLiteral(" ")) + number + QStringLiteral(" 秒");
}

RunOutcome runCounting(const RunRequest& request, RunObserver& observer, const Clock& clock, const QLocale& locale) {
    RunOutcome outcome;
    ProjectRecord project = request.project;
    if (project.projectName.isEmpty()) return outcome;
    RunResults& results = outcome.results;

    const Status status = guard([&] {
        results.voteCounts = VoteCounts(project.candidateCount);
        // Ballot numbers are 16-bit: a larger folder is refused with a word of advice.
        if (request.imageFiles.size() > std::numeric_limits<std::int16_t>::max())
            raise(ErrorNumber::Overflow, QStringLiteral("文件夹中的图片超过32767张，请分成几个文件夹统计"));
        results.imageCount = static_cast<std::int16_t>(request.imageFiles.size());
        results.verdicts = BallotVerdicts::withUpperBound(results.imageCount);
        observer.runStarted();
        project.recogParams.sensitivity = lenientInt16(request.sensitivityText);
        outcome.sensitivity = project.recogParams.sensitivity;
        results.readingBounds = readingBoundsText(project.recogParams);
        // Before any work: the log must land in the picture folder under a plain name, it
        // must be able to name every ballot file in lines it can read back, and no other
        // count may be writing in the folder.
        if (const auto problem = projectNameFileProblem(project.projectName)) raise(ErrorNumber::InvalidCall, *problem);
        if (const auto problem = ballotFileNamesProblem(request.imageFiles)) raise(ErrorNumber::InvalidCall, *problem);
        if (const auto problem = ballotEntriesProblem(request.imageFolder, request.imageFiles))
            raise(ErrorNumber::PathFileAccess, *problem);
        const FolderLock lock(request.imageFolder);
        // Runs killed earlier (this program's or a scanner's) left their unfinished files.
        (void)removeAbandonedTemporaryFiles(request.imageFolder);
        const DecisionBook decisions =
            DecisionBook::load(QDir(request.imageFolder).filePath(decisionFileName(project.projectName))).valueOrRaise();

        outcome.logPath = QDir(request.imageFolder).filePath(project.logFileName);
        RunLog log(outcome.logPath);
        const QDate date = clock.today();
        log.write(QStringLiteral("日期:") + locale.toString(date, QLocale::ShortFormat));
        log.write(kRuleLine46);
        log.write(QStringLiteral("表格信息"));
        log.write(QStringLiteral("表格名称:") + project.logFileName);
        log.write(request.resultListLines);
        log.write(QStringLiteral("灵敏度(像素点数):") + QString::number(project.recogParams.sensitivity));
        log.write(kRuleLine47);
        const QTime startTime = clock.timeOfDay();
        results.startedAt = QDateTime(date, startTime);
        log.write(logTimeText(startTime, locale) + QStringLiteral("[开始处理文件]"));
        const float startReading = clock.secondsSinceMidnight();

        QStringList paths;
        for (const QString& name : request.imageFiles) paths.append(QDir(request.imageFolder).filePath(name));
        QSet<QString> turned;
        for (const BallotDecision& decision : decisions.all())
            if (decision.turned) turned.insert(decision.sha256);
        BallotPrefetcher images(paths, project.recogParams.inkThreshold, request.jobs, project, turned);
        // A copy of a scan (a file copied, or one page saved twice) is the same ballot: it is
        // counted once, under its first file, and every file of it goes before a person.
        std::map<QString, std::size_t> firstWithHash;
        // One sheet scanned twice (fed again after a jam, a second pass) is two files of
        // different bytes: its ink tells it. Both scans go before a person, counted until
        // one decides.
        RescanSearch rescans;
        // And kept beside the review file, for the search across ballot boxes.
        std::vector<std::pair<QString, InkSignature>> signatures;
        for (int i = 0; i < request.imageFiles.size(); ++i) {
            const QString& name = request.imageFiles[i];
            if (request.stop && *request.stop) raise(ErrorNumber::UserInterrupt);
            observer.imageStarted(i + 1, results.imageCount, name);
            Outcome<PreparedBallot> prepared = images.take(i);
            if (!prepared) raise(prepared.error());
            // A project without person slots cannot hold a ballot: that ends the run.
            if (project.maxPersons < 1) raise(ErrorNumber::SubscriptOutOfRange);
            const PreparedBallot& ballot = prepared.value();
            // The review keeps the readings as the review file keeps them.
            BallotReview review{name,
                                ballot.sha256,
                                ballot.specified ? asRecorded(ballot.specified.value()) : BallotVerdict{},
                                asRecorded(ballot.second.verdict),
                                {},
                                ballot.second.reasons,
                                ballot.second.certain};
            // A recorded decision for exactly these bytes stands in for the readings.
            const BallotDecision* decision = decisions.forHash(ballot.sha256);
            if (decision) {
                review.notABallot = decision->notABallot;
                review.turned = decision->turned;
            }
            const std::optional<QString> unusable =
                decision && decision->decidesVotes() ? decisionProblem(project, decision->codes) : std::nullopt;
            if (unusable) review.reasons.push_back(ballotReason(ReasonKind::DecisionUnusable, *unusable));
            if (!decision && decisions.staleFor(name, ballot.sha256)) review.reasons.push_back(ballotReason(ReasonKind::FileChanged));
            const auto [first, isFirst] = firstWithHash.try_emplace(ballot.sha256, results.reviews.size());
            if (!isFirst) {
                BallotReview& original = results.reviews[first->second];
                addReasonOnce(original.reasons, duplicateReason(name));
                review.reasons.push_back(duplicateReason(original.fileName));
                results.counting.push_back(BallotCounting::Duplicate);
                results.reviews.push_back(std::move(review));
                continue;
            }
            // A sheet decided scanned again is counted once, under the scan it was decided to
            // repeat, as a copy is: only while that scan is counted before it, so that a
            // rescan never goes uncounted because its first scan went missing.
            if (decision && !decision->sameSheetAs.isEmpty()) {
                const auto counted = firstWithHash.find(decision->sameSheetAs);
                if (counted != firstWithHash.end() && counted->second < results.counting.size() &&
                    results.counting[counted->second] == BallotCounting::Read) {
                    review.sameSheetAs = decision->sameSheetAs;
                    results.counting.push_back(BallotCounting::Duplicate);
                    results.reviews.push_back(std::move(review));
                    continue;
                }
                review.reasons.push_back(ballotReason(ReasonKind::DecisionUnusable, kRescanOfUncountedWords));
            }
            // A page that is not a ballot is kept in the review, with what was read of it,
            // and nowhere else: no tally, no class, not among the ballots returned.
            if (review.notABallot) {
                results.counting.push_back(BallotCounting::NotABallot);
                results.reviews.push_back(std::move(review));
                continue;
            }
            const bool applying = decision && decision->decidesVotes() && !unusable;
            const auto counted = guard([&] {
                if (!applying && !ballot.specified) raise(ballot.specified.error());
                BallotVerdict verdict =
                    applying
                        ? decidedVerdict(decision->codes, ballot.specified ? ballot.specified.value() : BallotVerdict{},
                                         ballot.second.verdict)
                        : ballot.specified.value();
                tallyBallot(verdict, project.electCount, results.voteCounts);
                return verdict;
            });
            results.counting.push_back(counted ? BallotCounting::Read : BallotCounting::ReadingFailed);
            if (counted) {
                results.verdicts(i + 1) = counted.value();
                if (applying) review.decision = asRecorded(counted.value());
                if (ballot.second.signature.comparable())
                    signatures.emplace_back(ballot.sha256, ballot.second.signature);
                for (const std::size_t earlier : rescans.add(results.reviews.size(), ballot.second.signature)) {
                    BallotReview& firstScan = results.reviews[earlier];
                    addReasonOnce(firstScan.reasons, ballotReason(ReasonKind::PossibleRescan, name));
                    review.reasons.push_back(ballotReason(ReasonKind::PossibleRescan, firstScan.fileName));
                }
            } else {
                observer.recognitionFailed(i + 1, name, counted.error());
                // Said even when other reasons stand: a review file read back (to combine ballot
                // boxes) must tell a failed reading from a page read as blank.
                if (!hasReasonOf(review.reasons, ReasonKind::Unreadable))
                    review.reasons.push_back(unreadableReason(counted.error()));
            }
            results.reviews.push_back(std::move(review));
        }

        log.write(QStringLiteral("文件数:") + QString::number(results.imageCount));
        log.write(logTimeText(clock.timeOfDay(), locale) + QStringLiteral("[文件处理完成}"));
        const float endReading = clock.secondsSinceMidnight();
        log.write(elapsedLine(startReading, endReading, locale));
        log.write(kRuleLine47);
        observer.resultsStarted();
        log.write(ballotSummaryLines(results.verdicts, project.electCount, request.imageFiles));
        const CountOrigin origin{project.logFileName,   log.close(),           results.startedAt,
                                 results.readingBounds, formChecksum(project), candidatesChecksum(project)};
        // The signatures first: a count that cannot keep them fails before its review file
        // takes the place of the last one.
        writeInkSignatureFile(QDir(request.imageFolder).filePath(inkSignatureFileName(project.projectName)), signatures)
            .valueOrRaise();
        outcome.reviewPath = QDir(request.imageFolder).filePath(reviewFileName(project.projectName));
        results.reviewFileSha256 = writeReviewFile(outcome.reviewPath, results.reviews, origin).valueOrRaise();
        outcome.resultLines = resultLines(project, results.voteCounts);
        observer.runFinished(results.imageCount, flaggedCount(results.reviews));
    });
    if (status) {
        outcome.end = RunCompleted{};
    } else {
        outcome.end = status.error();
    }
    return outcome;
}

}  // namespace votarel
