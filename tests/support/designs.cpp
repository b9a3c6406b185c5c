/*
 * Turns a form design into a project file with invented candidates, then loads that file back, so
 * the returned record has passed through the program's own writer and reader.
 */
#include "support/designs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace votarel::test {

Design loadDesign(const QString& file, const QString& projectPath) {
    QFile source(QDir(QStringLiteral(VOTAREL_FORMS_DIR)).filePath(file));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    Design design{parseFormLayout(source.readAll()).valueOrRaise(), {}};
    // With namesBelow, 10 places give 8 candidates and 4 to elect; an odd count rounds down, 7 to
    // 3.
    const int candidates = static_cast<int>(design.layout.maxPersons) - (design.layout.print->namesBelow ? 2 : 0);
    QStringList names;
    for (int i = 0; i < candidates; ++i) names.append(QStringLiteral("候选人%1").arg(i + 1));
    const NewProject project{templateLinesFor(design.layout), QStringLiteral("测试选举"), QString::number(candidates),
                             QString::number(candidates / 2), names};
    EXPECT_TRUE(writeProjectFileTo(projectPath, project).ok());
    EXPECT_EQ(loadProject(projectPath, design.project).result, ProjectLoad::Result::Loaded);
    return design;
}

}  // namespace votarel::test
