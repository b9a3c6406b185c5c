// Arbitrary bytes as a project file and as a template: loading, reading and listing must
// end in a value or a failure, never a crash.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "core/storage/form_template.h"
#include "core/storage/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("项目A.qzc"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    votarel::ProjectRecord record;
    (void)votarel::loadProject(path, record);
    QFile::remove(folder.filePath(QStringLiteral("t.qzt")));
    QFile::copy(path, folder.filePath(QStringLiteral("t.qzt")));
    (void)votarel::readTemplate(folder.filePath(QStringLiteral("t.qzt")));
    (void)votarel::listTemplates(folder.path());
    (void)votarel::listProjects(folder.path());
    return 0;
}
