#include "core/storage/form_template.h"

#include <QDir>
#include <QFileInfo>

#include "core/storage/file_listing.h"
#include "core/storage/line_scrambler.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"

namespace votarel {

QList<TemplateEntry> listTemplates(const QString& dataFolder) {
    QList<TemplateEntry> entries;
    const QDir folder(dataFolder);
    for (const QString& name : listFilesBySuffix(dataFolder, kTemplateFileSuffix)) {
        const QString path = folder.filePath(name);
        auto reader = openWithVersionTag(path);
        if (!reader) continue;
        const auto title = guard([&] {
            for (int line = 2; line <= 5; ++line) reader->readLine();
            return reader->readLine();
        });
        if (title) entries.append({title.value(), path});
    }
    return entries;
}

ProjectListing listProjects(const QString& dataFolder) {
    ProjectListing listing;
    if (!QFileInfo(dataFolder).isDir()) {
        listing.failed = true;
        return listing;
    }
    const QDir folder(dataFolder);
    for (const QString& name : listFilesBySuffix(dataFolder, kProjectFileSuffix)) {
        const QString path = folder.filePath(name);
        // Opened once on its own so that a file that cannot be opened ends the listing as failed,
        // while one that only openWithVersionTag() turns down is skipped.
        if (!TextLineReader::open(path)) {
            listing.failed = true;
            break;
        }
        auto reader = openWithVersionTag(path);
        if (!reader) continue;
        const auto projectName = guard([&] {
            for (int line = 2; line <= 6; ++line) reader->readLine();
            return reader->readLine();
        });
        if (!projectName) {
            listing.failed = true;
            break;
        }
        listing.entries.append({projectName.value(), path});
    }
    return listing;
}

Outcome<QStringList> readTemplate(const QString& path) {
    return guard([&] {
        TextLineReader reader = TextLineReader::openOrRaise(path);
        QStringList lines;
        do {
            // Tested before reading, so exactly kMaxTemplateLines lines pass and one more raises.
            if (lines.size() == kMaxTemplateLines)
                raise(ErrorNumber::SubscriptOutOfRange,
                      QStringLiteral("表格模板超过%1行").arg(kMaxTemplateLines));
            QString line = reader.readLine();
            if (lines.size() < 5) line = scrambleLine(kKeyPhrase, line, false);
            lines.append(line);
        } while (!reader.atEnd());
        if (lines.size() < 6)
            raise(ErrorNumber::InputPastEndOfFile, QStringLiteral("表格模板不完整（少于6行）"));
        return lines;
    });
}

void checkTemplateLines(const QStringList& lines) {
    if (lines.size() < 6) raise(ErrorNumber::InvalidCall, QStringLiteral("表格模板至少要有6行"));
    if (lines.size() > kMaxTemplateLines)
        raise(ErrorNumber::InvalidCall, QStringLiteral("表格模板最多%1行，现有%2行").arg(kMaxTemplateLines).arg(lines.size()));
    for (int i = 0; i < 5; ++i) {
        for (const QChar c : lines[i]) {
            if (c.unicode() < 32 || c.unicode() > 126)
                raise(ErrorNumber::InvalidCall,
                      QStringLiteral("第%1行只能含有可打印的ASCII字符（该行加密保存）").arg(i + 1));
        }
    }
    if (lines[0] != kVersionTag) raise(ErrorNumber::InvalidCall, QStringLiteral("第1行必须是版本标记"));
    ProjectRecord record;
    const auto describeLine = [&](int lineNumber, auto apply) {
        const Status applied = guard([&] { apply(record, lines[lineNumber - 1]); });
        if (!applied)
            raise(RuntimeError{static_cast<int>(ErrorNumber::InvalidCall),
                               QStringLiteral("第%1行无法读取：%2").arg(lineNumber).arg(applied.error().description)});
    };
    describeLine(2, applyRecogParamsLine);
    describeLine(3, applyLayoutLine);
    describeLine(4, applyColumnOffsetsLine);
    describeLine(5, applyRowOffsetsLine);
    if (lines[5].isEmpty()) raise(ErrorNumber::InvalidCall, QStringLiteral("第6行（表格标题）不能为空"));
    if (record.headerLineCount < 0) raise(ErrorNumber::InvalidCall, QStringLiteral("表头行数不能为负数"));
    // Six lines come before the header lines: with 8 lines in all, a count of 2 passes and 3 is
    // refused.
    if (record.headerLineCount > lines.size() - 6)
        raise(ErrorNumber::InvalidCall,
              QStringLiteral("表头行数为%1，但模板只有%2行表头").arg(record.headerLineCount).arg(lines.size() - 6));
    // Called only for the error it raises when a line does not fit GBK; the result is dropped.
    for (const QString& line : lines) encodeGbkOrRaise(line);
}

Status writeTemplateFile(const QString& path, const QStringList& lines) {
    return guard([&] {
        checkTemplateLines(lines);
        const Status written = writeTextLines(path, scrambleHeadLines(lines));
        if (!written) raise(written.error());
    });
}

}  // namespace votarel
