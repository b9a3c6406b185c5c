/*
 * Writes the review list of a count as CSV and reads it back under strict checks. A title row
 * comes first, then one row per ballot, and last a row that names the run log and its hash. That
 * last row lets the reader tell whether the list and a log on disk come from the same count. Cell
 * text is escaped on the way out and restored on the way in, so the two directions have to change
 * together.
 */
#include "core/counting/ballot_review.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/checksum.h"
#include "core/counting/ballot_decisions.h"
#include "core/counting/counting_run.h"
#include "core/storage/output_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

// Reading demands exactly these titles and then picks cells by position, so a column added or
// moved here also changes the row indices in readReviewFile.
const QStringList kHeader = {QStringLiteral("序号"),     QStringLiteral("文件名"),       QStringLiteral("SHA-256"),
                             QStringLiteral("识读记录"), QStringLiteral("复核识读记录"), QStringLiteral("裁定记录"),
                             QStringLiteral("复核识读确定"), QStringLiteral("需要复核"), QStringLiteral("原因")};
const QString kYes = QStringLiteral("是"), kNo = QStringLiteral("否");
// Stands in the first column, where ballot rows have a number, which is how the reader tells the
// two kinds of row apart.
const QString kOriginLabel = QStringLiteral("统计记录");
// Used for writing and for parsing; fractions of a second are lost.
const QString kOriginTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr qint64 kMostLogBytes = 256LL * 1024 * 1024;
constexpr qint64 kMostReviewBytes = 64LL * 1024 * 1024;

// A spreadsheet program takes a cell that starts with one of these as a formula; a file
// name is anyone's text, so such a cell gets an apostrophe, which the programs show as
// text and hide. A cell that starts with an apostrophe gets one too, so that reading back
// takes exactly one off every cell that has one.
QString cellText(const QString& text) {
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r'").contains(text.front())) return u'\'' + text;
    return text;
}

// The apostrophe goes on before the quoting, so it ends up inside the quotes: =a,b becomes
// "'=a,b". Undoing it takes the reverse order, parseCsv first and plainCell after.
QString csvField(const QString& text) {
    const QString cell = cellText(text);
    if (!cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\n') && !cell.contains(u'\r')) return cell;
    QString quoted = cell;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Takes off one apostrophe at most: the name 'a is written as ''a and comes back as 'a.
QString plainCell(const QString& cell) { return cell.startsWith(u'\'') ? cell.mid(1) : cell; }

// The decision cell: the votes decided as a record, behind the page decision's words.
QString decisionCell(const BallotReview& review) {
    return withPageWords(review.notABallot, review.turned, formatRecord(review.decision), review.sameSheetAs);
}

// Reads the cell back into the review; false when it is not one.
bool readDecisionCell(const QString& cell, BallotReview& review) {
    const std::optional<PageWords> words = pageWordsOf(cell);
    if (!words) return false;
    // Both parts are parsed before anything is assigned, so a false return leaves the review
    // untouched.
    const std::optional<BallotVerdict> written = verdictOfRecord(words->votes);
    if (!written) return false;
    review.notABallot = words->notABallot;
    review.turned = words->turned;
    review.sameSheetAs = words->sameSheetAs;
    review.decision = *written;
    return true;
}

}  // namespace

QString reviewFileName(const QString& projectName) { return projectName + QStringLiteral("-复核.csv"); }

int flaggedCount(const std::vector<BallotReview>& reviews) {
    return static_cast<int>(std::count_if(reviews.begin(), reviews.end(), [](const BallotReview& r) { return r.flagged(); }));
}

// Returns the SHA-256 of the bytes written, which equals the sha256 that readReviewFile reports
// for the same file.
Outcome<QString> writeReviewFile(const QString& path, const std::vector<BallotReview>& reviews,
                                 const CountOrigin& origin) {
    return guard([&] {
        // Row by row: a folder of thousands of ballots never holds the whole file in memory.
        OutputFile file(path);
        Sha256 digest;
        // All output has to pass through here, or the digest would no longer match the file.
        const auto put = [&](const QByteArray& bytes) {
            file.write(bytes);
            digest.add(bytes);
        };
        const auto addRow = [&](const QStringList& fields) {
            QStringList cells;
            for (const QString& field : fields) cells.append(csvField(field));
            put((cells.join(u',') + QStringLiteral("\r\n")).toUtf8());
        };
        // The byte order mark tells spreadsheet programs that the text is UTF-8. It counts towards
        // the digest.
        put(QByteArray("\xEF\xBB\xBF") + (kHeader.join(u',') + QStringLiteral("\r\n")).toUtf8());
        for (std::size_t i = 0; i < reviews.size(); ++i) {
            const BallotReview& r = reviews[i];
            addRow({QString::number(i + 1), r.fileName, r.sha256, formatRecord(r.reading), formatRecord(r.second),
                    decisionCell(r), r.secondCertain ? kYes : kNo, r.flagged() ? kYes : kNo, reasonsText(r.reasons)});
        }
        // Seven values for nine columns: empty cells fill the rest, because the reader recognises
        // this row only at full width.
        QStringList originRow = {
            kOriginLabel,  origin.logFileName, origin.logSha256,       origin.startedAt.toString(kOriginTimeFormat),
            origin.bounds, origin.formSha256,  origin.candidatesSha256};
        while (originRow.size() < kHeader.size()) originRow.append(QString());
        addRow(originRow);
        file.commit();
        return digest.finish();
    });
}

Outcome<ReviewFile> readReviewFile(const QString& path) {
    return guard([&] {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) raise(describeOpenFailure(path, false));
        if (file.size() > kMostReviewBytes) raise(ErrorNumber::TypeMismatch, QStringLiteral("复核文件过大：") + path);
        QByteArray bytes = file.readAll();
        // Hashed before the byte order mark is removed, so that it covers the file exactly as it
        // is on disk.
        const QString sha256 = sha256Hex(bytes);
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        const std::vector<QStringList> rows = parseCsv(QString::fromUtf8(bytes));
        const auto notAReviewFile = [&] { raise(ErrorNumber::TypeMismatch, QStringLiteral("不是复核文件：") + path); };
        if (rows.empty() || rows.front() != kHeader) notAReviewFile();
        ReviewFile read;
        read.sha256 = sha256;
        std::vector<BallotReview>& reviews = read.reviews;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const QStringList& row = rows[i];
            // A blank line parses as one empty field and is passed over, even after the count's
            // row.
            if (row.size() == 1 && row.front().isEmpty()) continue;
            if (read.origin) notAReviewFile();  // the count's row is the last
            // Tested before the ballot checks, which would refuse this row for lacking a yes or no
            // in its later columns.
            if (row.size() == kHeader.size() && row.front() == kOriginLabel) {
                const QDateTime started = QDateTime::fromString(row[3], kOriginTimeFormat);
                if (!started.isValid() || plainCell(row[1]).isEmpty()) notAReviewFile();
                read.origin = CountOrigin{plainCell(row[1]), plainCell(row[2]).toLower(), started,
                                          plainCell(row[4]), plainCell(row[5]).toLower(), plainCell(row[6]).toLower()};
                continue;
            }
            // Anything but the two exact words makes the whole file invalid rather than counting
            // as no.
            const auto yesOrNo = [&](const QString& cell) {
                if (cell != kYes && cell != kNo) notAReviewFile();
                return cell == kYes;
            };
            if (row.size() != kHeader.size()) notAReviewFile();
            const auto verdict = [&](const QString& cell) {
                const std::optional<BallotVerdict> written = verdictOfRecord(plainCell(cell));
                if (!written) notAReviewFile();
                return *written;
            };
            // The row number in the first column is not read back; a ballot's place in the list
            // follows from the order of the rows.
            BallotReview review{plainCell(row[1]), plainCell(row[2]), verdict(row[3]), verdict(row[4]), {}, {}};
            if (!readDecisionCell(plainCell(row[5]), review)) notAReviewFile();
            review.secondCertain = yesOrNo(row[6]);
            review.reasons = reasonsFromText(plainCell(row[8]));
            // This column is not stored but compared with what flagged() says, so it must come
            // after the decision, the certainty and the reasons have been filled in. A row whose
            // flag was edited by hand without its reasons is refused.
            if (yesOrNo(row[7]) != review.flagged()) notAReviewFile();
            reviews.push_back(review);
        }
        return read;
    });
}

// The checks go from cheap to costly: the origin row, the log's name, its existence, and only then
// a hash over the whole log. Any change to the log's bytes after the review was written makes the
// last one fail.
Outcome<ReviewFile> readCountReview(const QString& reviewPath, const QString& logPath) {
    return guard([&] {
        ReviewFile read = readReviewFile(reviewPath).valueOrRaise();
        const auto notOfOneCount = [&](const QString& why) {
            raise(ErrorNumber::TypeMismatch,
                  QStringLiteral("%1，不能据此复核，请重新统计：%2").arg(why, QDir::toNativeSeparators(reviewPath)));
        };
        if (!read.origin) notOfOneCount(QStringLiteral("复核清单没有记下它属于哪一次统计"));
        // Only the file name is compared, not the folder, so a log and its review can be moved
        // together.
        if (read.origin->logFileName != QFileInfo(logPath).fileName())
            notOfOneCount(QStringLiteral("复核清单属于另一个统计记录（%1）").arg(read.origin->logFileName));
        if (!QFileInfo(logPath).isFile()) notOfOneCount(QStringLiteral("找不到与复核清单同一次统计的运行记录"));
        const Outcome<QString> logSha256 = fileSha256(logPath, kMostLogBytes);
        // A log that exists but cannot be hashed is reported in the same words as one that is
        // absent.
        if (!logSha256) notOfOneCount(QStringLiteral("找不到与复核清单同一次统计的运行记录"));
        if (logSha256.value() != read.origin->logSha256)
            notOfOneCount(QStringLiteral("复核清单与运行记录不是同一次统计写下的（统计可能中途停止了）"));
        return read;
    });
}

// Applies the same checks and passes on the ballots alone, without the origin or the file's hash.
Outcome<std::vector<BallotReview>> readReviewOfCount(const QString& reviewPath, const QString& logPath) {
    return guard([&] { return readCountReview(reviewPath, logPath).valueOrRaise().reviews; });
}

}  // namespace votarel
