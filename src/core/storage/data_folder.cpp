/*
 * Settles which folder holds the user's data and returns its path. A data folder beside the
 * program ends the search at once, and a per-user folder that already exists is returned
 * untouched. Only a per-user folder made in this same call gets seeded, and if a copy fails it is
 * removed again before the error goes on to the caller through guard().
 */
#include "core/storage/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/storage/file_listing.h"
#include "core/storage/form_template.h"
#include "core/storage/project_file.h"

namespace votarel {

namespace {

void seedFrom(const QString& shippedFolder, const QString& target) {
    if (shippedFolder.isEmpty() || !QFileInfo(shippedFolder).isDir()) return;
    // The templates, the sample projects and the spreadsheet template.
    QStringList names = listFilesBySuffix(shippedFolder, kTemplateFileSuffix);
    names.append(listFilesBySuffix(shippedFolder, kProjectFileSuffix));
    if (QFileInfo(QDir(shippedFolder).filePath(kSpreadsheetTemplateName)).isFile())
        names.append(kSpreadsheetTemplateName);
    for (const QString& name : names) {
        const QString destination = QDir(target).filePath(name);
        // QFile::copy does not overwrite: a file already under that name makes it fail, so seeding
        // needs a freshly made target.
        if (!QFile::copy(QDir(shippedFolder).filePath(name), destination))
            raise(ErrorNumber::PathFileAccess,
                  QStringLiteral("无法把“%1”复制到数据文件夹“%2”").arg(name, QDir::toNativeSeparators(target)));
        // Installed copies are read-only; the user's own copy must not be.
        QFile::setPermissions(destination, QFile::permissions(destination) | QFile::WriteOwner);
    }
}

}  // namespace

Outcome<QString> resolveDataFolder(const DataFolderPlaces& places) {
    return guard([&] {
        const QString beside = QDir(places.programFolder).filePath(QStringLiteral("data"));
        // An empty programFolder would turn the path into one relative to the working directory,
        // so it is ruled out before the folder counts.
        if (!places.programFolder.isEmpty() && QFileInfo(beside).isDir()) return QDir::cleanPath(beside);

        const QString user = QDir::cleanPath(places.userDataFolder);
        if (user.isEmpty()) raise(ErrorNumber::PathNotFound, QStringLiteral("找不到数据文件夹"));
        if (QFileInfo(user).isDir()) return user;
        if (QFileInfo::exists(user) || !QDir().mkpath(user))
            raise(ErrorNumber::PathFileAccess,
                  QStringLiteral("无法建立数据文件夹“%1”").arg(QDir::toNativeSeparators(user)));
        try {
            seedFrom(places.shippedFolder, user);
        } catch (const Failure&) {
            QDir(user).removeRecursively();  // made just now: a half-seeded folder would stay so
            throw;
        }
        return user;
    });
}

}  // namespace votarel
