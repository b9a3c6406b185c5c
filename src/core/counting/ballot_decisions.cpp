/*
 * Turns decisions about scanned ballots into lines of tab-separated text and back, and holds them
 * in memory as a DecisionBook. Loading parses and checks a line at a time and passes each decision
 * to set; saving writes the list in its present order after checks of its own. Two hash tables
 * hold positions in that list, so code that shifts entries must rebuild them. Codes can be tested
 * against a project by replaying the slot walk, and second readings that are certain can be added
 * in bulk. Changes stay in memory until the book is saved.
 */
#include "core/counting/ballot_decisions.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "core/base/checksum.h"
#include "core/counting/folder_lock.h"
#include "core/recognition/ballot_reading.h"
#include "core/recognition/second_reading.h"
#include "core/storage/file_listing.h"
#include "core/storage/output_file.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

const QString kHeader = QStringLiteral("# SHA-256\t文件名\t裁定的各栏代码");
constexpr qint64 kMostDecisionBytes = 64LL * 1024 * 1024;

}  // namespace

// The order of the tests is the precedence: a rescan hides every other part of the decision, and a
// page that is no ballot hides the turn and the votes. A turned page with votes "1,0,2" gives
// "转180°后识读:1,0,2"; without votes it gives the words alone, with no colon.
QString withPageWords(bool notABallot, bool turned, const QString& votes, const QString& sameSheetAs) {
    if (!sameSheetAs.isEmpty()) return kSameSheetWords + u':' + sameSheetAs;
    if (notABallot) return kNotABallotWords;
    if (!turned) return votes;
    return votes.isEmpty() ? kTurnedWords : kTurnedWords + u':' + votes;
}

std::optional<PageWords> pageWordsOf(const QString& text) {
    if (text == kNotABallotWords) return PageWords{true, false, {}};
    if (text.startsWith(kSameSheetWords)) {
        // Skips the words and one separator character; the next test makes sure that character was
        // a colon. Lower case matters because hashes are compared as plain strings later.
        const QString hash = text.mid(kSameSheetWords.size() + 1).toLower();
        if (text.mid(kSameSheetWords.size(), 1) != QStringLiteral(":") || !isSha256Hex(hash)) return std::nullopt;
        return PageWords{false, false, {}, hash};
    }
    // Text without any page words is taken whole as votes and is not checked here; load parses the
    // codes itself.
    if (!text.startsWith(kTurnedWords)) return PageWords{false, false, text};
    const QString rest = text.mid(kTurnedWords.size());
    if (rest.isEmpty()) return PageWords{false, true, {}};
    if (!rest.startsWith(u':')) return std::nullopt;
    return PageWords{false, true, rest.mid(1)};
}

QString decisionWords(const BallotDecision& decision) {
    QStringList codes;
    for (const int code : decision.codes) codes.append(QString::number(code));
    return withPageWords(decision.notABallot, decision.turned, codes.join(u','), decision.sameSheetAs);
}

QString decisionFileName(const QString& projectName) { return projectName + QStringLiteral("-裁定.tsv"); }

Outcome<DecisionBook> DecisionBook::load(const QString& path) {
    // raise leaves the lambda from any depth, and guard hands the error back as a failed Outcome,
    // so no partly filled book reaches the caller.
    return guard([&] {
        DecisionBook book;
        if (!QFileInfo::exists(path)) return book;
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) raise(describeOpenFailure(path, false));
        // Checked before readAll, so an oversized file is refused without being read into memory.
        if (file.size() > kMostDecisionBytes) raise(ErrorNumber::TypeMismatch, QStringLiteral("裁定文件过大：") + path);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QHash<QString, qsizetype> lineOfHash;
        for (qsizetype n = 0; n < lines.size(); ++n) {
            QString line = lines[n];
            if (line.endsWith(u'\r')) line.chop(1);
            // The header that save writes starts with "#" and is skipped here, as is the empty
            // string that split leaves after the last line end.
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList fields = line.split(u'\t');
            const auto bad = [&] {
                raise(ErrorNumber::TypeMismatch, QStringLiteral("裁定文件第%1行无法识别：%2").arg(n + 1).arg(path));
            };
            // Exactly three fields can be demanded because decisionFileNameProblem keeps tabs out
            // of file names.
            if (fields.size() != 3) bad();
            BallotDecision decision{fields[0].toLower(), fields[1], {}};
            if (!isSha256Hex(decision.sha256) || decisionFileNameProblem(decision.fileName)) bad();
            const std::optional<PageWords> decided = pageWordsOf(fields[2]);
            // A line decides something: the page, or the votes.
            if (!decided || fields[2].isEmpty()) bad();
            decision.notABallot = decided->notABallot;
            decision.turned = decided->turned;
            decision.sameSheetAs = decided->sameSheetAs;
            // A scan cannot be a copy of itself: it would never be counted.
            if (decision.sameSheetAs == decision.sha256) bad();
            // Empty votes leave codes empty, as for a page that is only turned, is no ballot or is
            // a rescan. split keeps empty parts, so "1,,2" and "1," reach toInt with an empty
            // string and are refused.
            if (!decided->votes.isEmpty()) {
                for (const QString& code : decided->votes.split(u',')) {
                    bool ok = false;
                    const int value = code.toInt(&ok);
                    // Only the overall range is checked, since no project is known here. Whether
                    // the number of codes and their order suit a project is left to
                    // decisionProblem.
                    if (!ok || value < kNoVote || value > kVoteWriteIn) bad();
                    decision.codes.push_back(value);
                }
            }
            // Two lines deciding one scan differently: which one a person meant is not for
            // the program to guess.
            if (const BallotDecision* earlier = book.forHash(decision.sha256); earlier && *earlier != decision)
                raise(ErrorNumber::TypeMismatch, QStringLiteral("裁定文件第%1行和第%2行对同一张选票的裁定不同：%3")
                                                     .arg(lineOfHash.value(decision.sha256) + 1)
                                                     .arg(n + 1)
                                                     .arg(path));
            // Stored 0-based, hence the + 1 in the message above. A line that repeats an earlier
            // one exactly passes the test and only moves the decision to the end of the book.
            lineOfHash.insert(decision.sha256, n);
            book.set(std::move(decision));
        }
        return book;
    });
}

// Shared by load, save and certainSecondReadings, so that a name is accepted or refused alike
// wherever a decision comes from.
std::optional<QString> decisionFileNameProblem(const QString& fileName) {
    if (!isPlainFileName(fileName)) return QStringLiteral("不是文件夹中的文件名");
    for (const QChar c : fileName)
        if (c == u'\t' || c == u'\n' || c == u'\r') return QStringLiteral("文件名中不能含有制表符或换行符");
    return std::nullopt;
}

Status DecisionBook::save(const QString& path) const {
    QString text = kHeader + u'\n';
    for (const BallotDecision& d : decisions_) {
        // All checks come before the write at the end, so one refused decision leaves the file on
        // disk as it was.
        if (const auto problem = decisionFileNameProblem(d.fileName))
            return RuntimeError::of(ErrorNumber::TypeMismatch, QStringLiteral("无法记录“%1”的裁定：%2").arg(d.fileName, *problem));
        // Such a decision would be written with an empty third field, which load refuses.
        if (!d.notABallot && !d.turned && d.codes.empty() && d.sameSheetAs.isEmpty())
            return RuntimeError::of(ErrorNumber::TypeMismatch,
                                    QStringLiteral("无法记录“%1”的裁定：没有裁定内容").arg(d.fileName));
        if (!d.sameSheetAs.isEmpty() && (!isSha256Hex(d.sameSheetAs) || d.sameSheetAs == d.sha256))
            return RuntimeError::of(ErrorNumber::TypeMismatch,
                                    QStringLiteral("无法记录“%1”的裁定：重复扫描的另一张选票不明").arg(d.fileName));
        text += d.sha256 + u'\t' + d.fileName + u'\t' + decisionWords(d) + u'\n';
    }
    return writeFileAtomically(path, text.toUtf8());
}

Outcome<DecisionBook> DecisionBook::update(const QString& path, const std::function<bool(DecisionBook&)>& change) {
    return updateUnderDecisionLock(path, change);
}

// The pointer goes into decisions_ and is good only until the next set or remove. The lookup is
// case-sensitive, and load stores hashes in lower case, so pass them that way.
const BallotDecision* DecisionBook::forHash(const QString& sha256) const {
    const auto found = byHash_.constFind(sha256);
    return found == byHash_.cend() ? nullptr : &decisions_[*found];
}

// Finds by name and then compares hashes: null means either that the name has no decision or that
// its decision was made for these very bytes.
const BallotDecision* DecisionBook::staleFor(const QString& fileName, const QString& sha256) const {
    const auto found = byName_.constFind(fileName);
    if (found == byName_.cend() || decisions_[*found].sha256 == sha256) return nullptr;
    return &decisions_[*found];
}

void DecisionBook::set(BallotDecision decision) {
    // A new decision is added at once; one that replaces another moves to the end, as a
    // decision made again is the latest.
    if (!byHash_.contains(decision.sha256) && !byName_.contains(decision.fileName)) {
        // Both positions are taken before push_back, while size() is still the index the new entry
        // will get. The moved-from decision must not be read after that.
        byHash_.insert(decision.sha256, decisions_.size());
        byName_.insert(decision.fileName, decisions_.size());
        decisions_.push_back(std::move(decision));
        return;
    }
    // Can drop two entries at once. With A/x and B/y in the book, setting A/y removes the first
    // for its hash and the second for its name, which keeps both hashes and names unique.
    std::erase_if(decisions_, [&](const BallotDecision& d) { return d.sha256 == decision.sha256 || d.fileName == decision.fileName; });
    decisions_.push_back(std::move(decision));
    // Erasing shifted the later entries, so the stored positions are out of date. This full
    // rebuild is what the early return above spares a load of many distinct decisions.
    index();
}

bool DecisionBook::remove(const QString& sha256) {
    if (!byHash_.contains(sha256)) return false;
    std::erase_if(decisions_, [&](const BallotDecision& d) { return d.sha256 == sha256; });
    index();
    return true;
}

void DecisionBook::index() {
    byHash_.clear();
    byName_.clear();
    for (std::size_t i = 0; i < decisions_.size(); ++i) {
        byHash_.insert(decisions_[i].sha256, i);
        byName_.insert(decisions_[i].fileName, i);
    }
}

// A negative maxPersons counts as 0, so that only an empty list of codes fits it.
std::optional<QString> decisionProblem(const ProjectRecord& project, const std::vector<int>& codes) {
    if (static_cast<long long>(codes.size()) != std::max<long long>(project.maxPersons, 0))
        return QStringLiteral("裁定的栏数与项目不符");
    // The codes must be what a walk over the slots can give: the walk, fed the boxes the
    // codes stand for slot by slot, must give the same codes back.
    std::size_t next = 0;
    // The place is ignored: each call hands out the next code, so the replay depends on the walk
    // asking for one look per slot, in slot order. Past the end it answers with no vote.
    const std::function<SlotLook(GridPlace)> look = [&](GridPlace) { return lookOfCode(next < codes.size() ? codes[next++] : kNoVote); };
    // A write-in decided as used was written in.
    const std::function<bool(GridPlace)> written = [&](GridPlace) { return next > 0 && codes[next - 1] == kVoteWriteIn; };
    // Both callbacks share next: written judges the code that look handed out last. If the walk
    // ends up with another code in a slot than the one decided, that code could not have arisen
    // there.
    const std::vector<WalkedSlot> walked = walkSlotsByHandwriting(project, look, written);
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (walked[i].code != codes[i]) return QStringLiteral("第%1栏的裁定不可能出现").arg(i + 1);
    return std::nullopt;
}

// A slot's box comes from the first reading with a vote in that slot, even if its code differs
// from the decided one. With codes 1,0,2, a first reading that voted only in slot 1 and a second
// that voted in slot 3, slot 1 takes its box from the first, slot 3 from the second, and slot 2
// has none.
BallotVerdict decidedVerdict(const std::vector<int>& codes, const BallotVerdict& specified, const BallotVerdict& second) {
    BallotVerdict verdict;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        SlotVerdict slot{codes[i]};
        if (codes[i] != kNoVote) {
            for (const BallotVerdict* reading : {&specified, &second}) {
                // A reading may have fewer slots than there are codes, so the index is tested
                // first.
                if (i < reading->bySlot.size() && reading->bySlot[i].code != kNoVote) {
                    const SlotVerdict& found = reading->bySlot[i];
                    slot.xa = found.xa, slot.ya = found.ya, slot.xb = found.xb, slot.yb = found.yb;
                    break;
                }
            }
        }
        verdict.bySlot.push_back(slot);
    }
    return verdict;
}

std::vector<BallotDecision> certainSecondReadings(const std::vector<BallotReview>& reviews, const ProjectRecord& project,
                                                  const DecisionBook& book) {
    std::vector<BallotDecision> decisions;
    QHash<QString, int> copies;
    // Counted in a pass of its own, because the first of two copies must be left out too: for
    // hashes A, B, A only B can go on.
    for (const BallotReview& review : reviews) ++copies[review.sha256];
    for (const BallotReview& review : reviews) {
        if (!review.flagged() || !review.secondCertain || recordsNothing(review.second)) continue;
        // A person's decision stands, also one made before the scan changed.
        if (book.forHash(review.sha256) || book.staleFor(review.fileName, review.sha256)) continue;
        if (copies.value(review.sha256) > 1) continue;
        // Every reason must be one the batch may settle (see secondReadingMaySettle).
        if (!std::all_of(review.reasons.begin(), review.reasons.end(),
                         [](const BallotReason& reason) { return secondReadingMaySettle(reason.kind); }))
            continue;
        std::vector<int> codes = voteCodesOf(review.second);
        // Keeps out what could not stand in the book: codes the walk cannot give, or a name that
        // save would refuse.
        if (decisionProblem(project, codes) || decisionFileNameProblem(review.fileName)) continue;
        decisions.push_back({review.sha256, review.fileName, std::move(codes)});
    }
    return decisions;
}

int takeCertainSecondReadings(const std::vector<BallotReview>& reviews, const ProjectRecord& project, DecisionBook& book) {
    std::vector<BallotDecision> taken = certainSecondReadings(reviews, project, book);
    // The decisions were all chosen before the book changes, so one being recorded cannot affect
    // the choice of another. Moving from the elements leaves the vector's size intact for the
    // count returned.
    for (BallotDecision& decision : taken) book.set(std::move(decision));
    return static_cast<int>(taken.size());
}

// Slots without a vote are kept as codes too, so that a code's position still tells its slot.
std::vector<int> codesOf(const BallotVerdict& verdict) {
    std::vector<int> codes;
    for (const SlotVerdict& slot : verdict.bySlot) codes.push_back(slot.code);
    return codes;
}

}  // namespace votarel
