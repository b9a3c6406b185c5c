/*
 * Writes and reads the files that storage tests need, builds sample template and project lines,
 * and provides a small mounted volume for tests of a full or read-only disk. The project lines are
 * derived from the template lines, so a change to the template reaches both. The volume mounts in
 * its constructor and unmounts in its destructor; filling it or making it read-only comes between.
 */
#include "support/test_files.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "core/storage/project_file.h"
#include "core/storage/text_file.h"

namespace votarel::test {

// A failed ASSERT leaves only this helper; the calling test runs on unless it checks for the
// failure.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened and an empty file both give an empty result.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeScrambled(const QString& path, const QStringList& plainLines) {
    const Status written = writeTextLines(path, scrambleHeadLines(plainLines));
    ASSERT_TRUE(written.ok()) << written.error().description.toStdString();
}

QStringList sampleTemplateLines() {
    return {kVersionTag,
            QStringLiteral("1^2^3^4^5^6^7^8^9"),
            QStringLiteral("4^2^4^100000^70000^3^1^2"),
            QStringLiteral("100^200"),
            QStringLiteral("10^20^30^40"),
            QStringLiteral("测试选票"),
            QStringLiteral("表头一"),
            QStringLiteral("表头二")};
}

QStringList sampleProjectLines(const QString& name, const QStringList& candidates) {
    QStringList lines = sampleTemplateLines();
    // The name and then the candidates go between the title at index 5 and the headers, which move
    // to 8 and 9. The defaults give "2^1^张三^李四": two candidates, one to elect.
    lines.insert(6, name);
    lines.insert(7, QString::number(candidates.size()) + QStringLiteral("^1^") + candidates.join(u'^'));
    return lines;
}

SmallVolume::SmallVolume(qint64 bytes) {
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) == 0) {
        mounted_ = true;
    } else {
        reason_ = std::string("a small tmpfs volume cannot be mounted here (") + std::strerror(errno) +
                  "); the real-full-disk test needs root, as in CI";
    }
}

SmallVolume::~SmallVolume() {
    // This runs before folder_ is destroyed, so the temporary folder is no longer a mount point
    // when it is removed. MNT_DETACH lets the unmount succeed even with files still open.
    if (mounted_) ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

// Call this only when available() is true: without the mount, the filler would go on filling the
// disk that holds the temporary folder.
void SmallVolume::fill(qint64 spare) {
    const QByteArray path = QFile::encodeName(file(QStringLiteral("filler")));
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    const QByteArray block(4096, 'x');
    qint64 size = 0;
    for (;;) {
        const ssize_t written = ::write(descriptor, block.constData(), static_cast<std::size_t>(block.size()));
        if (written <= 0) break;
        size += written;
    }
    ASSERT_EQ(errno, ENOSPC);
    // A filler of 40960 bytes with 8192 to spare is cut to 32768; a spare larger than the filler
    // empties it.
    ASSERT_EQ(::ftruncate(descriptor, std::max<qint64>(0, size - spare)), 0);
    ::close(descriptor);
}

void SmallVolume::makeReadOnly() {
    // A remount replaces the flags, so the first mount's are repeated. It fails while a file on
    // the volume is open for writing.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                      nullptr),
              0)
        << std::strerror(errno);
}

void writeFileNamedByBytes(const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    // The name is joined as raw bytes, since a trip through QString could alter bytes that are not
    // valid text.
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    ASSERT_EQ(::write(descriptor, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
    ::close(descriptor);
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // APP1 "Exif", a big-endian TIFF header and one IFD with the Orientation tag (0x0112,
    // SHORT, one value).
    QByteArray app1("\xFF\xE1\0\0Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 36);
    // The length field counts itself but not the two marker bytes: 36 - 2 = 34.
    qToBigEndian<quint16>(static_cast<quint16>(app1.size() - 2), app1.data() + 2);
    // Byte 28 starts the tag's four-byte value field; a SHORT fills its first two bytes.
    qToBigEndian<quint16>(static_cast<quint16>(orientation), app1.data() + 28);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

}  // namespace votarel::test
