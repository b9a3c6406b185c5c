#include "core/export/spreadsheet_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/base/checked_int.h"
#include "core/storage/data_folder.h"
#include "core/storage/text_file.h"

namespace votarel {

QString exportFileName(const QString& answer) {
    return answer.endsWith(QStringLiteral(".xls")) ? answer : answer + QStringLiteral(".xls");
}

QString fileInUseQuestion(const QString& path) {
    return QStringLiteral("文件“%1”可能正在被其他程序（如LibreOffice）打开。要替换它吗？").arg(QDir::toNativeSeparators(path));
}

bool isExportFileName(const QString& answer) {
    const QString name = exportFileName(answer);
    if (answer.isEmpty() || !isPlainFileName(name) || QFile::encodeName(name).size() > 255) return false;
    return std::none_of(name.begin(), name.end(), isControlCharacter);
}

namespace {

// Every cell the export writes must be on the sheet: names in the name column, the four
// tallies in the next four, one row per candidate below the row offset.
void refuseTableOffTheSheet(const ProjectRecord& project) {
    const long long lastColumn = static_cast<long long>(project.xlsNameCol) + 4;
    if (project.xlsNameCol < 1 || lastColumn > kSheetColumns)
        raise(ErrorNumber::InvalidCall,
              QStringLiteral("项目的姓名列（第%1列）不在表格中：姓名和四项票数须在第1到第%2列之间").arg(project.xlsNameCol).arg(kSheetColumns));
    // 16-bit offsets and counts stay below the sheet's 65536 rows; only the top can be missed.
    if (project.xlsRowOffset < 0)
        raise(ErrorNumber::InvalidCall, QStringLiteral("项目的结果行（第%1行起）不在表格中").arg(project.xlsRowOffset + 1));
}

}  // namespace

Status exportTallies(const ExportRequest& request, SpreadsheetApplication& spreadsheet,
                     const std::function<void(const QString&)>& status, const std::function<void()>& yield) {
    return guard([&] {
        const auto check = [](const Status& done) {
            if (!done) raise(done.error());
        };
        if (!isExportFileName(request.fileName)) raise(ErrorNumber::InvalidCall, kExportBadName);
        refuseTableOffTheSheet(request.project);
        // The office is another program with another working folder: it gets whole paths.
        const QString target = QFileInfo(QDir(request.pictureFolder).filePath(request.fileName)).absoluteFilePath();
        const QString source = QDir(request.dataFolder).filePath(kSpreadsheetTemplateName);
        if (!QFileInfo(source).isFile()) raise(ErrorNumber::FileNotFound, QStringLiteral("找不到表格模板“%1”").arg(kSpreadsheetTemplateName));
        // An office keeps a lock file beside a workbook it has open (or left behind when it
        // died): the earlier export may be in front of the user.
        const QString officeLock = QDir(request.pictureFolder).filePath(QStringLiteral(".~lock.%1#").arg(request.fileName));
        if (QFileInfo::exists(officeLock)) {
            if (!request.replaceFileInUse || !request.replaceFileInUse(target))
                raise(ErrorNumber::PermissionDenied, QStringLiteral("文件可能正在被其他程序打开，没有替换：") + target);
            QFile::remove(officeLock);
        }
        status(QStringLiteral("正在建立表格文件"));
        if (QFileInfo::exists(target) && !QFile::remove(target)) raise(describeOpenFailure(target, true));
        if (!QFile::copy(source, target)) raise(describeOpenFailure(target, true));
        // The template may be a read-only installed copy; the export must be writable.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
        // From here on a failure must not leave a copy holding only the headings.
        struct CopyGuard {
            SpreadsheetApplication& spreadsheet;
            QString path;
            bool opened = false;
            bool keep = false;
            ~CopyGuard() {
                if (keep) return;
                if (opened) (void)spreadsheet.close();
                QFile::remove(path);
            }
        } copy{spreadsheet, target};

        status(QStringLiteral("正在打开表格文件"));
        check(spreadsheet.open(target));
        copy.opened = true;
        status(QStringLiteral("正在写入统计结果……"));
        yield();
        const ProjectRecord& project = request.project;
        for (long long i = 1; i <= project.candidateCount; ++i) {
            const QString row = QString::number((Int32(static_cast<std::int32_t>(i)) + Int32(project.xlsRowOffset)).raw());
            check(spreadsheet.setCell(columnLetters(project.xlsNameCol) + row, project.candidateNames(i)));
            for (int k = 1; k <= 4; ++k) {
                const int column = (Int16(project.xlsNameCol) + Int16(static_cast<std::int16_t>(k))).raw();
                check(spreadsheet.setCell(columnLetters(column) + row, QVariant::fromValue(request.counts.at(i, k))));
            }
            status(QStringLiteral("正在写入统计结果…… 第 %1 人").arg(i));
            yield();
        }
        // 16-bit offsets and counts, and the names the 16-bit ballot count can hold, stay
        // below the sheet's 65536 rows.
        long long rowNumber = static_cast<long long>(project.candidateCount) + project.xlsRowOffset;
        for (const auto& [name, votes] : request.writeInVotes) {
            const QString row = QString::number(++rowNumber);
            check(spreadsheet.setCell(columnLetters(project.xlsNameCol) + row, name + QStringLiteral("（另选）")));
            const int column = (Int16(project.xlsNameCol) + Int16(1)).raw();
            check(spreadsheet.setCell(columnLetters(column) + row,
                                      QVariant::fromValue(static_cast<std::int16_t>(std::min(votes, 32767)))));
        }
        yield();
        status(QStringLiteral("正在保存和关闭表格文件"));
        check(spreadsheet.save());
        check(spreadsheet.close());
        copy.keep = true;
        status(QStringLiteral("保存完成！--") + QDir::toNativeSeparators(target));
    });
}

}  // namespace votarel
