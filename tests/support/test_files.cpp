#include "support/test_files.h"

#include <QFile>

#include "core/storage/project_file.h"
#include "core/storage/text_file.h"

namespace votarel::test {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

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
    lines.insert(6, name);
    lines.insert(7, QString::number(candidates.size()) + QStringLiteral("^1^") + candidates.join(u'^'));
    return lines;
}

}  // namespace votarel::test
