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
        const QString target = QDir(request.pictureFolder).filePath(request.fileName);
        status(QStringLiteral("正在建立表格文件"));
        if (QFileInfo::exists(target) && !QFile::remove(target)) raise(describeOpenFailure(target, true));
        // An office that once held an old export open may have left its lock file behind.
        QFile::remove(QDir(request.pictureFolder).filePath(QStringLiteral(".~lock.%1#").arg(request.fileName)));
        const QString source = QDir(request.dataFolder).filePath(kSpreadsheetTemplateName);
        if (!QFileInfo(source).isFile()) raise(ErrorNumber::FileNotFound, QStringLiteral("找不到表格模板“%1”").arg(kSpreadsheetTemplateName));
        if (!QFile::copy(source, target)) raise(describeOpenFailure(target, true));
        // The template may be a read-only installed copy; the export must be writable.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);

        status(QStringLiteral("正在打开表格文件"));
        check(spreadsheet.open(target));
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
        yield();
        status(QStringLiteral("正在保存和关闭表格文件"));
        check(spreadsheet.save());
        check(spreadsheet.close());
        status(QStringLiteral("保存完成！--") + QDir::toNativeSeparators(target));
    });
}

}  // namespace votarel
