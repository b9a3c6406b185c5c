#pragma once

// The system's text files (projects, templates, run logs) are GBK with CR LF line ends.
// Reading accepts CR LF, lone CR and lone LF; a final line end adds no empty line.
// Writing replaces a file whole or not at all, and refuses text that GBK cannot hold
// rather than writing it lossily.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"

namespace votarel {

QString decodeGbk(const QByteArray& bytes);

// The first character of text that GBK cannot encode, if any.
std::optional<QString> firstCharacterNotInGbk(QStringView text);

// C0 (line ends and tab included), DEL and C1: characters that break a line or drive a
// terminal rather than show.
bool isControlCharacter(QChar c);
// The text with each control character shown as "?", for messages and terminals.
QString withControlsShown(const QString& text);

// GBK bytes of text; failure 5 naming the character when one cannot be encoded.
QByteArray encodeGbkOrRaise(QStringView text);

// Reads lines one after another, as line input does: reading past the last line is
// failure 62. The file is read whole on open and is closed at once.
class TextLineReader {
public:
    static Outcome<TextLineReader> open(const QString& path);
    // Same as open(), but raising the failure for an enclosing guard().
    static TextLineReader openOrRaise(const QString& path);
    // Reads lines already in memory, as the file holding them would be read.
    static TextLineReader fromLines(QStringList lines) { return TextLineReader(std::move(lines)); }

    QString readLine();
    bool atEnd() const { return next_ >= lines_.size(); }

private:
    explicit TextLineReader(QStringList lines) : lines_(std::move(lines)) {}
    QStringList lines_;
    qsizetype next_ = 0;
};

// Splits decoded text into lines the way the reader does.
QStringList splitLines(const QString& text);

// Writes the lines, each followed by CR LF, as GBK. Whole or nothing: the earlier file
// stays untouched when anything fails.
Status writeTextLines(const QString& path, const QStringList& lines);

// Fault injection for tests: after this many more bytes, every write of the system's files
// fails as on a full disk (61); nullopt lifts the limit.
void setWriteBudgetForTesting(std::optional<qint64> bytes);

// The failure that describes why path cannot be opened for reading or writing.
RuntimeError describeOpenFailure(const QString& path, bool forWriting);

// The SHA-256 of a file's bytes, read in pieces: 53/70/76/57 when it cannot be read, 13
// when it is larger than mostBytes.
Outcome<QString> fileSha256(const QString& path, qint64 mostBytes);

// CSV as RFC 4180 reads it: fields split at commas outside quotes (a doubled quote inside
// quotes is one), rows at line ends outside quotes.
std::vector<QStringList> parseCsv(QStringView text);

}  // namespace votarel
