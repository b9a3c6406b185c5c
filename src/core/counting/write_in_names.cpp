/*
 * Keeps the names typed for write-in votes in a tab-separated file and counts the votes each name
 * received. A name belongs to one slot of one ballot file, found by the SHA-256 of its bytes.
 * WriteInBook holds the entries in a list with two indexes of positions, which must be rebuilt
 * whenever the list changes. To count, writeInTallyOf loads the book, usedWriteIns picks the
 * write-in votes that count from the reviews, and tallyWriteIns looks up the name for each.
 */
#include "core/counting/write_in_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "core/base/checksum.h"
#include "core/counting/ballot_decisions.h"
#include "core/counting/ballot_summary.h"
#include "core/counting/folder_lock.h"
#include "core/storage/output_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

const QString kHeader = QStringLiteral("# SHA-256\t文件名\t栏号\t另选姓名");
// The file is read into memory whole, so its size is checked against this before reading.
constexpr qint64 kMostNameFileBytes = 64LL * 1024 * 1024;
// Longer than any person's name, short enough for a table cell and a report line.
constexpr qsizetype kLongestName = 30;

// The slot is written in digits after the last tab, so two different pairs cannot give the same
// key.
QString slotKey(const QString& first, int slot) { return first + u'\t' + QString::number(slot); }

}  // namespace

QString writeInNameFileName(const QString& projectName) { return projectName + QStringLiteral("-另选姓名.tsv"); }

std::optional<QString> writeInNameProblem(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("姓名不能为空");
    // The length is in UTF-16 units, so a rare character outside the basic plane counts as two.
    // Only the trimmed name is judged here; load and save check separately that no blanks surround
    // it.
    if (trimmed.size() > kLongestName) return QStringLiteral("姓名不能超过%1个字").arg(kLongestName);
    for (const QChar c : trimmed)
        if (c.category() == QChar::Other_Control) return QStringLiteral("姓名中不能含有制表符、换行符等控制字符");
    return std::nullopt;
}

// The comparison is exact, and the first candidate of that name is reported. The votes are not
// merged: the written-in name gets a row of its own.
std::optional<QString> sameAsCandidateNote(const ProjectRecord& project, const QString& name) {
    for (long long c = 1; c <= project.candidateCount; ++c)
        if (project.candidateNames(c) == name) return QStringLiteral("与第%1位候选人同名，按另选他人计票").arg(c);
    return std::nullopt;
}

Outcome<WriteInBook> WriteInBook::load(const QString& path) {
    return guard([&] {
        WriteInBook book;
        // A missing file means that no name was typed yet and gives an empty book. A path that
        // exists but is not a readable file is an error instead.
        if (!QFileInfo::exists(path)) return book;
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) raise(describeOpenFailure(path, false));
        if (file.size() > kMostNameFileBytes)
            raise(ErrorNumber::TypeMismatch, QStringLiteral("另选姓名文件过大：") + path);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype n = 0; n < lines.size(); ++n) {
            QString line = lines[n];
            if (line.endsWith(u'\r')) line.chop(1);
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList fields = line.split(u'\t');
            bool slotOk = false;
            const int slot = fields.size() == 4 ? fields[2].toInt(&slotOk) : 0;
            // A line without exactly four fields leaves slotOk false, which ends the test before
            // any field is indexed. One bad line rejects the whole file, so that a name is not
            // lost unnoticed.
            if (!slotOk || slot < 1 || !isSha256Hex(fields[0].toLower()) || decisionFileNameProblem(fields[1]) ||
                writeInNameProblem(fields[3]) || fields[3] != fields[3].trimmed())
                raise(ErrorNumber::TypeMismatch, QStringLiteral("另选姓名文件第%1行无法识别：%2").arg(n + 1).arg(path));
            // The hash is put in lower case because lookups compare it exactly. When two lines
            // name the same slot of one file, the later one wins.
            book.set({fields[0].toLower(), fields[1], slot, fields[3]});
        }
        return book;
    });
}

Status WriteInBook::save(const QString& path) const {
    QString text = kHeader + u'\n';
    for (const WriteInName& n : names_) {
        // The entries meet the same rules as in load. All are checked before anything is written,
        // so one bad entry leaves the existing file as it was.
        const auto problem = writeInNameProblem(n.name);
        if (problem || n.name != n.name.trimmed() || decisionFileNameProblem(n.fileName) || !isSha256Hex(n.sha256) ||
            n.slot < 1)
            return RuntimeError::of(ErrorNumber::TypeMismatch,
                                    QStringLiteral("无法记录“%1”第%2栏的另选姓名：%3")
                                        .arg(n.fileName)
                                        .arg(n.slot)
                                        .arg(problem.value_or(QStringLiteral("记录不完整"))));
        text += n.sha256 + u'\t' + n.fileName + u'\t' + QString::number(n.slot) + u'\t' + n.name + u'\n';
    }
    return writeFileAtomically(path, text.toUtf8());
}

Outcome<WriteInBook> WriteInBook::update(const QString& path, const std::function<bool(WriteInBook&)>& change) {
    return updateUnderDecisionLock(path, change);
}

// The pointer leads into the list and holds only until the next set or remove.
const WriteInName* WriteInBook::forSlot(const QString& sha256, int slot) const {
    const auto found = bySlot_.constFind(slotKey(sha256, slot));
    return found == bySlot_.cend() ? nullptr : &names_[*found];
}

const WriteInName* WriteInBook::staleFor(const QString& fileName, int slot, const QString& sha256) const {
    const auto found = byFileSlot_.constFind(slotKey(fileName, slot));
    // An entry for the same file name and slot but other bytes is stale: the file was replaced
    // after the name was typed, so the name may belong to another sheet.
    if (found == byFileSlot_.cend() || names_[*found].sha256 == sha256) return nullptr;
    return &names_[*found];
}

void WriteInBook::set(WriteInName name) {
    // Matching either the bytes or the file name keeps both indexes unique. With A in one.jpg and
    // B in two.jpg, both for slot 1, setting A in two.jpg for slot 1 removes both entries.
    std::erase_if(names_, [&](const WriteInName& n) {
        return n.slot == name.slot && (n.sha256 == name.sha256 || n.fileName == name.fileName);
    });
    names_.push_back(std::move(name));
    index();
}

bool WriteInBook::remove(const QString& sha256, int slot) {
    const auto before = names_.size();
    std::erase_if(names_, [&](const WriteInName& n) { return n.sha256 == sha256 && n.slot == slot; });
    // Erasing shifts the entries behind it, so the stored positions would point at wrong names.
    index();
    return names_.size() != before;
}

QStringList WriteInBook::knownNames() const {
    QStringList names;
    QSet<QString> seen;
    for (const WriteInName& n : names_)
        if (!seen.contains(n.name)) {
            seen.insert(n.name);
            names.append(n.name);
        }
    return names;
}

void WriteInBook::index() {
    bySlot_.clear();
    byFileSlot_.clear();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        bySlot_.insert(slotKey(names_[i].sha256, names_[i].slot), i);
        byFileSlot_.insert(slotKey(names_[i].fileName, names_[i].slot), i);
    }
}

std::vector<UsedWriteIn> usedWriteIns(const std::vector<BallotReview>& reviews, std::int16_t electCount) {
    std::vector<UsedWriteIn> used;
    QSet<QString> seen;
    for (std::size_t i = 0; i < reviews.size(); ++i) {
        const BallotReview& review = reviews[i];
        // A second copy of a file was counted under its first.
        if (seen.contains(review.sha256)) continue;
        // Noted before the page is judged, so further copies of a page that is left out are left
        // out as well.
        seen.insert(review.sha256);
        if (review.notABallot || !review.sameSheetAs.isEmpty()) continue;
        // A decision replaces the reading as a whole: write-ins that were read but not confirmed
        // in it do not count.
        const BallotVerdict& counted = review.decided() ? review.decision : review.reading;
        std::int16_t selected = 0;
        if (classifyVerdict(counted, electCount, selected) == BallotClass::Invalid) continue;
        for (std::size_t s = 0; s < counted.bySlot.size(); ++s) {
            const SlotVerdict& slot = counted.bySlot[s];
            if (slot.code != kVoteWriteIn) continue;
            used.push_back({static_cast<int>(i + 1), review.fileName, review.sha256, static_cast<int>(s + 1), slot.xa,
                            slot.ya, review.turned});
        }
    }
    return used;
}

WriteInTally tallyWriteIns(const std::vector<UsedWriteIn>& used, const WriteInBook& book) {
    WriteInTally tally;
    QHash<QString, std::size_t> position;
    QSet<QString> votedOnBallot;  // "ballot\tname": one vote a name a ballot
    for (const UsedWriteIn& writeIn : used) {
        const WriteInName* named = book.forSlot(writeIn.sha256, writeIn.slot);
        if (!named) {
            // Stale names are counted among the unnamed, so 3 unnamed with 1 stale means three
            // votes await a name, not four.
            ++tally.unnamed;
            if (book.staleFor(writeIn.fileName, writeIn.slot, writeIn.sha256)) ++tally.stale;
            continue;
        }
        const QString vote = QString::number(writeIn.ballot) + u'\t' + named->name;
        if (votedOnBallot.contains(vote)) continue;
        votedOnBallot.insert(vote);
        const auto found = position.constFind(named->name);
        if (found == position.cend()) {
            // Taken before the name is appended, when the size is the index the new entry will
            // get.
            position.insert(named->name, tally.votes.size());
            tally.votes.emplace_back(named->name, 1);
        } else {
            ++tally.votes[*found].second;
        }
    }
    // Names with equal votes stay in the order in which they first appeared on the ballots. The
    // sort makes the positions stored above useless, so it comes after the last lookup.
    std::stable_sort(tally.votes.begin(), tally.votes.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return tally;
}

Outcome<WriteInTally> writeInTallyOf(const QString& folder, const QString& projectName,
                                     const std::vector<BallotReview>& reviews, std::int16_t electCount) {
    return guard([&] {
        const WriteInBook book =
            WriteInBook::load(QDir(folder).filePath(writeInNameFileName(projectName))).valueOrRaise();
        return tallyWriteIns(usedWriteIns(reviews, electCount), book);
    });
}

}  // namespace votarel
