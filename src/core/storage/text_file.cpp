/*
 * Moves text between GBK files and QString lines, and supplies the character checks, hashing, CSV
 * parsing and failure descriptions that go with it. Reading runs one way: openOrRaise() loads the
 * whole file, decodeGbk() and splitLines() turn it into lines, and readLine() hands them out in
 * order. Writing encodes every line first and only then touches the disk through OutputFile.
 * Functions that return Outcome or Status wrap their work in guard(), so the helpers inside them
 * can simply raise.
 */
#include "core/storage/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>

#include "core/base/checksum.h"
#include "core/storage/output_file.h"

namespace votarel {

namespace {

// Project and template files are a few hundred bytes and run logs a few hundred
// kilobytes; a far larger file is not one of ours and is refused before reading.
constexpr qint64 kMaxTextFileBytes = 64LL * 1024 * 1024;

const char* const kEncoding = "GBK";

}  // namespace

void setWriteBudgetForTesting(std::optional<qint64> bytes) {
    setWriteFaultForTesting(bytes ? std::optional<WriteFault>(WriteFault{*bytes, ENOSPC}) : std::nullopt);
}

QString decodeGbk(const QByteArray& bytes) {
    // Bytes that are not valid GBK do not raise here: the decoder substitutes characters for them
    // and its error state is not consulted.
    QStringDecoder decoder(kEncoding);
    return decoder.decode(bytes);
}

std::optional<QString> firstCharacterNotInGbk(QStringView text) {
    QStringEncoder encoder(kEncoding, QStringConverter::Flag::Stateless);
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is tested as one character, so a character beyond the basic plane is
        // reported whole rather than as half a pair.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView character = text.mid(i, length);
        const QByteArray bytes = encoder.encode(character);  // encoding is lazy until converted
        if (encoder.hasError()) return character.toString();
        i += length;
    }
    return std::nullopt;
}

bool isControlCharacter(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString withControlsShown(const QString& text) {
    QString shown = text;
    for (QChar& c : shown)
        if (isControlCharacter(c)) c = u'?';
    return shown;
}

QByteArray encodeGbkOrRaise(QStringView text) {
    QStringEncoder encoder(kEncoding, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        // The slower search character by character runs only after the whole text has failed, to
        // name the culprit in the message.
        const QString character = firstCharacterNotInGbk(text).value_or(QString());
        raise(ErrorNumber::InvalidCall,
              QStringLiteral("字符“%1”无法以GBK编码保存").arg(character));
    }
    return bytes;
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines.append(text.mid(start, i - start));
        // The LF of a CR LF pair is skipped so that the pair ends one line, not two. For
        // "a\r\n\nb" the lines are "a", an empty one and "b".
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // Text after the last line end still counts as a line, while "a\n" leaves start equal to n and
    // adds nothing.
    if (start < n) lines.append(text.mid(start));
    return lines;
}

Outcome<QString> fileSha256(const QString& path, qint64 mostBytes) {
    return guard([&] {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) raise(describeOpenFailure(path, false));
        if (file.size() > mostBytes) raise(ErrorNumber::TypeMismatch, QStringLiteral("文件过大：") + path);
        Sha256 digest;
        for (;;) {
            const QByteArray chunk = file.read(1 << 20);
            // An empty chunk can mean either a read error or the end of the file, so the error is
            // tested first; otherwise a failed read would pass as the digest of a shorter file.
            if (file.error() != QFileDevice::NoError) raise(RuntimeError::of(ErrorNumber::DeviceIo).about(path));
            if (chunk.isEmpty()) break;
            digest.add(chunk);
        }
        return digest.finish();
    });
}

RuntimeError describeOpenFailure(const QString& path, bool forWriting) {
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    // The order of the tests decides the failure: the folder comes before the file, so a path in a
    // missing folder gives PathNotFound and not FileNotFound.
    if (!folder.exists() || !folder.isDir()) return RuntimeError::of(ErrorNumber::PathNotFound).about(folder.filePath());
    if (info.isDir()) return RuntimeError::of(ErrorNumber::PathFileAccess).about(path);
    if (!forWriting) {
        if (!info.exists()) return RuntimeError::of(ErrorNumber::FileNotFound).about(path);
        if (!info.isReadable()) return RuntimeError::of(ErrorNumber::PermissionDenied).about(path);
    } else if (!folder.isWritable() || (info.exists() && !info.isWritable())) {
        return RuntimeError::of(ErrorNumber::PermissionDenied).about(path);
    }
    // Reached when none of the tests above explains the refusal.
    return RuntimeError::of(ErrorNumber::PathFileAccess).about(path);
}

Outcome<TextLineReader> TextLineReader::open(const QString& path) {
    return guard([&] { return openOrRaise(path); });
}

TextLineReader TextLineReader::openOrRaise(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        raise(describeOpenFailure(path, false));
    // Tested before readAll(), which would otherwise bring a file of any size into memory.
    if (file.size() > kMaxTextFileBytes)
        raise(ErrorNumber::PathFileAccess, QStringLiteral("文件过大，不是本程序的文本文件"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) raise(ErrorNumber::DeviceIo);
    return TextLineReader(splitLines(decodeGbk(bytes)));
}

QString TextLineReader::readLine() {
    // Raising comes before next_ moves, so a failed read leaves the position as it was.
    if (atEnd()) raise(ErrorNumber::InputPastEndOfFile);
    return lines_[next_++];
}

Status writeTextLines(const QString& path, const QStringList& lines) {
    return guard([&] {
        // All lines are checked and encoded into memory before OutputFile is created, so a bad
        // character in the last line fails before the target is involved.
        QByteArray bytes;
        for (const QString& line : lines) {
            // A line break inside a line would come back as two lines on reading and shift all
            // those after it.
            if (line.contains(u'\r') || line.contains(u'\n'))
                raise(ErrorNumber::InvalidCall, QStringLiteral("一行文本中不能含有换行符"));
            bytes += encodeGbkOrRaise(line);
            bytes += "\r\n";
        }
        OutputFile file(path);
        file.write(bytes);
        file.commit();
    });
}

std::vector<QStringList> parseCsv(QStringView text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes only the quote character is special: commas and line ends join the
            // field. The text "x""y" in its quotes gives x"y, the second quote of the pair being
            // skipped by ++i.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') field += u'"', ++i;
            else if (c == u'"') quoted = false;
            else field += c;
            continue;
        }
        // Set by the first character of a row, so that a row in progress is known even while its
        // fields are still empty.
        any = true;
        if (c == u'"') quoted = true;
        else if (c == u',') row.append(field), field.clear();
        else if (c == u'\r') continue;
        else if (c == u'\n') {
            row.append(field), field.clear();
            rows.push_back(row), row.clear();
            any = false;
        } else field += c;
    }
    // Closes a last row that has no line end. "a," gives the fields "a" and "", whereas after
    // "a\n" any is false and no extra row appears.
    if (any || !field.isEmpty()) row.append(field), rows.push_back(row);
    return rows;
}

}  // namespace votarel
