/*
 * Turns the entered figures into "名称=值" text and back, and decides whether stored figures belong
 * to the count at hand. figuresForCount loads the file, then compares the checksum stored in it
 * with one made from the current reviews. Saving and loading both pass the figures through
 * impossibleFigures, so a contradictory set is neither written nor handed on. Errors raised inside
 * guard come back as the failed Outcome or Status.
 */
#include "core/counting/election_figures.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "core/base/checksum.h"
#include "core/base/number_text.h"
#include "core/counting/ballot_review.h"
#include "core/storage/output_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

const QString kHeader = QStringLiteral("# 选举数据：计票后由计票人员输入");
const QString kEntitled = QStringLiteral("应到人数");
const QString kPresent = QStringLiteral("实到人数");
const QString kHandedOut = QStringLiteral("发出选票数");
const QString kBase = QStringLiteral("过半数基数");
const QString kScans = QStringLiteral("选票文件校验值");
constexpr int kMostPeople = 100'000'000;
constexpr qint64 kMostBytes = 64 * 1024;

}  // namespace

QString electionFiguresFileName(const QString& projectName) { return projectName + QStringLiteral("-选举数据.txt"); }

// The tab and the line feed keep neighbouring fields apart, so text moving from a name into the
// next field changes the sum. Order counts too: the same scans listed differently give another
// checksum.
QString countedScansChecksum(const std::vector<BallotReview>& reviews) {
    Sha256 checksum;
    for (const BallotReview& review : reviews) checksum.add((review.fileName + u'\t' + review.sha256 + u'\n').toUtf8());
    return checksum.finish();
}

Outcome<std::optional<StoredFigures>> loadElectionFigures(const QString& path) {
    return guard([&]() -> std::optional<StoredFigures> {
        // A missing file is a normal state before figures are entered, so it succeeds with nullopt
        // and stays distinct from a file that cannot be read.
        if (!QFileInfo::exists(path)) return std::nullopt;
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) raise(describeOpenFailure(path, false));
        // Checked before readAll, so a huge file under this name is not pulled into memory.
        if (file.size() > kMostBytes) raise(ErrorNumber::TypeMismatch, QStringLiteral("选举数据文件过大：") + path);
        StoredFigures stored;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype n = 0; n < lines.size(); ++n) {
            // Trimming also removes the carriage return of files saved with CRLF line ends.
            const QString line = lines[n].trimmed();
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            // Raising leaves the load, so code after a call to bad() can rely on the value it
            // tested. Lines are reported counting from 1.
            const auto bad = [&] {
                raise(ErrorNumber::TypeMismatch, QStringLiteral("选举数据文件第%1行无法识别：%2").arg(n + 1).arg(path));
            };
            const qsizetype equals = line.indexOf(u'=');
            if (equals < 0) bad();
            const QString name = line.left(equals).trimmed(), value = line.mid(equals + 1).trimmed();
            const auto number = [&] {
                const std::optional<int> parsed = parseWholeNumber(value, 0, kMostPeople);
                if (!parsed) bad();
                return parsed;
            };
            // A name given twice is not an error: the later line replaces the earlier one.
            if (name == kEntitled) {
                stored.figures.entitled = number();
            } else if (name == kPresent) {
                stored.figures.present = number();
            } else if (name == kHandedOut) {
                stored.figures.handedOut = number();
            } else if (name == kBase) {
                const std::optional<MajorityBase> base = majorityBaseNamed(value);
                if (!base) bad();
                stored.figures.base = *base;
            } else if (name == kScans) {
                stored.scansChecksum = value.toLower();
            } else {
                // An unknown name fails the whole load, so a misspelt figure is reported instead
                // of silently counting as not entered.
                bad();
            }
        }
        // This waits until all lines are read because they may come in any order: the base can be
        // named before the figure it needs.
        if (const QStringList reasons = impossibleFigures(stored.figures); !reasons.isEmpty())
            raise(ErrorNumber::TypeMismatch,
                  QStringLiteral("选举数据不合理（%1）：%2").arg(reasons.join(QStringLiteral("；")), path));
        return stored;
    });
}

Status saveElectionFigures(const QString& path, const StoredFigures& stored) {
    return guard([&] {
        if (const QStringList reasons = impossibleFigures(stored.figures); !reasons.isEmpty())
            raise(ErrorNumber::TypeMismatch, reasons.join(QStringLiteral("；")));
        QString text = kHeader + u'\n';
        // A figure not entered gets no line and so loads as nullopt again, while an entered 0 is
        // written as "=0".
        const auto line = [&](const QString& name, const std::optional<int>& value) {
            if (value) text += name + u'=' + QString::number(*value) + u'\n';
        };
        line(kEntitled, stored.figures.entitled);
        line(kPresent, stored.figures.present);
        line(kHandedOut, stored.figures.handedOut);
        text += kBase + u'=' + majorityBaseName(stored.figures.base) + u'\n';
        text += kScans + u'=' + stored.scansChecksum + u'\n';
        writeFileAtomically(path, text.toUtf8()).valueOrRaise();
    });
}

FiguresForCount figuresForCount(const QString& path, const std::vector<BallotReview>& reviews) {
    const Outcome<std::optional<StoredFigures>> loaded = loadElectionFigures(path);
    // A failed load becomes a message beside default figures, so the caller still has figures to
    // work with.
    if (!loaded) return {{}, QStringLiteral("选举数据未采用：") + loaded.error().description};
    if (!loaded.value()) return {};
    if (loaded.value()->scansChecksum != countedScansChecksum(reviews))
        return {{}, QStringLiteral("选举数据未采用：这些数据是为另一次统计（选票文件不同）输入的，请核对后重新输入")};
    return {loaded.value()->figures, {}};
}

}  // namespace votarel
