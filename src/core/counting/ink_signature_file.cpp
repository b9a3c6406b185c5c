/*
 * Packs ink signatures into a compressed file and unpacks them again with every size checked. The
 * writer builds the whole payload in memory, compresses it and puts the plain magic line in front.
 * The reader works from the outside in: file size, magic line, declared unpacked size, then each
 * count and range inside. Both sides must keep the same field order, integer widths and stream
 * version, because the format carries no field tags.
 */
#include "core/counting/ink_signature_file.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include "core/storage/output_file.h"
#include "core/storage/text_file.h"

namespace votarel {

namespace {

// Stays outside the compressed part, so a foreign file is refused before anything is unpacked.
const QByteArray kMagic = QByteArrayLiteral("VOTAREL-INK 1\n");
constexpr int kSha256Bytes = 32;
// A ballot has at most two boxes a slot, and a project at most 255 slots.
constexpr int kMostPatches = 2 * 255;
// Bytes a ballot takes at most: its SHA-256 and count, and each patch whole.
constexpr std::size_t kMostBallotBytes = kSha256Bytes + 2 + kMostPatches * (2 + 2 + 8 * kInkPatchSize);

[[noreturn]] void notASignatureFile(const QString& path) {
    raise(ErrorNumber::TypeMismatch, QStringLiteral("不是墨迹签名文件：") + path);
}

}  // namespace

QString inkSignatureFileName(const QString& projectName) { return projectName + QStringLiteral("-墨迹.dat"); }

Status writeInkSignatureFile(const QString& path, const std::vector<std::pair<QString, InkSignature>>& signatures) {
    return guard([&] {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << static_cast<quint32>(signatures.size());
        for (const auto& [sha256, signature] : signatures) {
            // fromHex skips characters that are not hex digits, so a malformed checksum shows up
            // as a wrong length in the check below.
            const QByteArray digest = QByteArray::fromHex(sha256.toLatin1());
            if (digest.size() != kSha256Bytes || signature.patches.size() > kMostPatches)
                raise(ErrorNumber::InvalidCall, QStringLiteral("墨迹签名无法写入：") + sha256);
            // Raw bytes carry no length prefix, so the reader must take exactly 32.
            out.writeRawData(digest.constData(), kSha256Bytes);
            out << static_cast<quint16>(signature.patches.size());
            for (const InkPatch& patch : signature.patches) {
                // Blank rows at both ends are left out. With ink in rows 3 to 9, top is 3, bottom
                // is 10 and 7 rows are stored. A blank patch ends with top and bottom both at
                // kInkPatchSize and stores no rows, which the reader accepts.
                int top = 0, bottom = kInkPatchSize;
                while (top < bottom && patch.rows[static_cast<std::size_t>(top)] == 0) ++top;
                while (bottom > top && patch.rows[static_cast<std::size_t>(bottom - 1)] == 0) --bottom;
                out << static_cast<qint16>(patch.box) << static_cast<quint8>(top) << static_cast<quint8>(bottom - top);
                for (int y = top; y < bottom; ++y) out << static_cast<quint64>(patch.rows[static_cast<std::size_t>(y)]);
            }
        }
        // qCompress puts the unpacked size in front as four big-endian bytes, which the reader
        // checks before unpacking.
        writeFileAtomically(path, kMagic + qCompress(payload)).valueOrRaise();
    });
}

Outcome<QHash<QString, InkSignature>> readInkSignatureFile(const QString& path, std::size_t mostBallots) {
    return guard([&] {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) raise(describeOpenFailure(path, false));
        // The 4 bytes are the ballot count. Every later limit follows from mostBallots, so a
        // caller passing too small a number has a good file refused.
        const std::size_t mostBytes = 4 + mostBallots * kMostBallotBytes;
        // Packed, the payload is never much larger than unpacked.
        if (static_cast<std::size_t>(file.size()) > kMagic.size() + 4 + mostBytes + mostBytes / 64 + 64)
            notASignatureFile(path);
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) raise(describeOpenFailure(path, false));
        if (!bytes.startsWith(kMagic) || bytes.size() < kMagic.size() + 4) notASignatureFile(path);
        // The size the payload says it unpacks to, checked before anything is made that large.
        const QByteArray packed = bytes.mid(kMagic.size());
        // The length check above guarantees the four bytes read here.
        const quint32 unpackedSize = qFromBigEndian<quint32>(packed.constData());
        if (unpackedSize > mostBytes) notASignatureFile(path);
        const QByteArray payload = qUncompress(packed);
        // qUncompress returns an empty array for damaged data, which this comparison catches when
        // a size above 0 was declared. A declared 0 fails later, when the count cannot be read.
        if (payload.size() != static_cast<qsizetype>(unpackedSize)) notASignatureFile(path);

        QDataStream in(payload);
        in.setVersion(QDataStream::Qt_6_0);
        quint32 count = 0;
        in >> count;
        if (count > mostBallots) notASignatureFile(path);
        QHash<QString, InkSignature> result;
        for (quint32 i = 0; i < count; ++i) {
            char digest[kSha256Bytes];
            if (in.readRawData(digest, kSha256Bytes) != kSha256Bytes) notASignatureFile(path);
            quint16 patches = 0;
            in >> patches;
            if (patches > kMostPatches) notASignatureFile(path);
            InkSignature signature;
            for (quint16 p = 0; p < patches; ++p) {
                InkPatch patch;
                qint16 box = 0;
                quint8 top = 0, rows = 0;
                in >> box >> top >> rows;
                // Both bytes are added as int, so 200 + 100 is 300 and does not wrap round. The
                // check keeps each y below within patch.rows.
                if (box < 0 || box >= kWriteInPatch + kMostPatches || top + rows > kInkPatchSize)
                    notASignatureFile(path);
                patch.box = box;
                for (int y = top; y < top + rows; ++y) {
                    quint64 row = 0;
                    in >> row;
                    patch.rows[static_cast<std::size_t>(y)] = row;
                }
                signature.patches.push_back(patch);
            }
            // Reads past the end yield zeros, which can pass the range checks, so the stream's
            // status must be looked at before the signature is kept.
            if (in.status() != QDataStream::Ok) notASignatureFile(path);
            // toHex gives lower-case digits, so lookups must use lower case. A checksum appearing
            // twice keeps the later signature.
            result.insert(QString::fromLatin1(QByteArray(digest, kSha256Bytes).toHex()), std::move(signature));
        }
        // Bytes left after the last ballot also mean the file is refused. The status check here
        // covers a failed read of the count, which leaves 0 and skips the loop.
        if (in.status() != QDataStream::Ok || !in.atEnd()) notASignatureFile(path);
        return result;
    });
}

}  // namespace votarel
