#include "core/counting/ballot_decisions.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "core/recognition/ballot_reading.h"
#include "core/storage/file_listing.h"
#include "core/storage/output_file.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

const QString kHeader = QStringLiteral("# SHA-256\t文件名\t裁定的各栏代码");
constexpr qint64 kMostDecisionBytes = 64LL * 1024 * 1024;

bool isSha256(const QString& text) {
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

}  // namespace

QString decisionFileName(const QString& projectName) { return projectName + QStringLiteral("-裁定.tsv"); }

Outcome<DecisionBook> DecisionBook::load(const QString& path) {
    return guard([&] {
        DecisionBook book;
        if (!QFileInfo::exists(path)) return book;
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) raise(describeOpenFailure(path, false));
        if (file.size() > kMostDecisionBytes) raise(ErrorNumber::TypeMismatch, QStringLiteral("裁定文件过大：") + path);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype n = 0; n < lines.size(); ++n) {
            QString line = lines[n];
            if (line.endsWith(u'\r')) line.chop(1);
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList fields = line.split(u'\t');
            const auto bad = [&] {
                raise(ErrorNumber::TypeMismatch, QStringLiteral("裁定文件第%1行无法识别：%2").arg(n + 1).arg(path));
            };
            if (fields.size() != 3 || !isSha256(fields[0]) || !isPlainFileName(fields[1])) bad();
            BallotDecision decision{fields[0], fields[1], {}};
            for (const QString& code : fields[2].split(u',')) {
                bool ok = false;
                const int value = code.toInt(&ok);
                if (!ok || value < kNoVote || value > kVoteWriteIn) bad();
                decision.codes.push_back(value);
            }
            book.set(std::move(decision));
        }
        return book;
    });
}

Status DecisionBook::save(const QString& path) const {
    QString text = kHeader + u'\n';
    for (const BallotDecision& d : decisions_) {
        QStringList codes;
        for (const int code : d.codes) codes.append(QString::number(code));
        text += d.sha256 + u'\t' + d.fileName + u'\t' + codes.join(u',') + u'\n';
    }
    return writeFileAtomically(path, text.toUtf8());
}

const BallotDecision* DecisionBook::forHash(const QString& sha256) const {
    const auto found = std::find_if(decisions_.begin(), decisions_.end(), [&](const BallotDecision& d) { return d.sha256 == sha256; });
    return found == decisions_.end() ? nullptr : &*found;
}

const BallotDecision* DecisionBook::staleFor(const QString& fileName, const QString& sha256) const {
    const auto found = std::find_if(decisions_.begin(), decisions_.end(),
                                    [&](const BallotDecision& d) { return d.fileName == fileName && d.sha256 != sha256; });
    return found == decisions_.end() ? nullptr : &*found;
}

void DecisionBook::set(BallotDecision decision) {
    std::erase_if(decisions_, [&](const BallotDecision& d) { return d.sha256 == decision.sha256 || d.fileName == decision.fileName; });
    decisions_.push_back(std::move(decision));
}

void DecisionBook::remove(const QString& sha256) {
    std::erase_if(decisions_, [&](const BallotDecision& d) { return d.sha256 == sha256; });
}

std::optional<QString> decisionProblem(const ProjectRecord& project, const std::vector<int>& codes) {
    if (static_cast<long long>(codes.size()) != std::max<long long>(project.maxPersons, 0))
        return QStringLiteral("裁定的栏数与项目不符");
    // The codes must be what a walk over the slots can give: the walk, fed the boxes the
    // codes stand for slot by slot, must give the same codes back.
    std::size_t next = 0;
    const auto look = [&](GridPlace) {
        const int code = next < codes.size() ? codes[next++] : kNoVote;
        return SlotLook{code == kVoteFor || code == kVoteVoid || code == kVoteWriteIn, code == kVoteAgainst || code == kVoteVoid};
    };
    const auto strip = [&](GridPlace) { return next > 0 && codes[next - 1] == kVoteWriteIn ? 16 : 0; };
    const std::vector<WalkedSlot> walked = walkSlots(project, look, strip);
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (walked[i].code != codes[i]) return QStringLiteral("第%1栏的裁定不可能出现").arg(i + 1);
    return std::nullopt;
}

BallotVerdict decidedVerdict(const std::vector<int>& codes, const BallotVerdict& specified, const BallotVerdict& second) {
    BallotVerdict verdict;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        SlotVerdict slot{codes[i]};
        if (codes[i] != kNoVote) {
            for (const BallotVerdict* reading : {&specified, &second}) {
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

int takeCertainSecondReadings(const std::vector<BallotReview>& reviews, const ProjectRecord& project, DecisionBook& book) {
    int taken = 0;
    for (const BallotReview& review : reviews) {
        if (!review.flagged() || !review.secondCertain || review.secondRecord.isEmpty()) continue;
        std::vector<int> codes = voteCodesOf(review.secondRecord);
        if (decisionProblem(project, codes)) continue;
        book.set({review.sha256, review.fileName, std::move(codes)});
        ++taken;
    }
    return taken;
}

std::vector<int> codesOf(const BallotVerdict& verdict) {
    std::vector<int> codes;
    for (const SlotVerdict& slot : verdict.bySlot) codes.push_back(slot.code);
    return codes;
}

}  // namespace votarel
