#pragma once

// A project made from one of the shipped form designs, for tests that print and scan it.

#include <QString>

#include "core/storage/project_file.h"
#include "forms/form_layout.h"

namespace votarel::test {

struct Design {
    FormLayout layout;
    ProjectRecord project;
};

// The design's template with numbered candidates in all slots but two write-in slots
// (none on designs with names beside the boxes), half of them to be elected; the project
// file is written to projectPath. Raises when the design cannot be read.
Design loadDesign(const QString& file, const QString& projectPath);

}  // namespace votarel::test
