#pragma once

// The files the program brings, found relative to the program itself: beside it in a
// build or a copy carried on a stick, or where an installation under any prefix puts
// them (bin/, share/doc/votarel/, share/votarel/data/, lib/votarel/).

#include <QString>

namespace votarel {

struct ProgramFiles {
    QString guide;         // "使用说明.html"; empty when there is none
    QString officeHelper;  // votarel-office; where it would be beside the program when missing
    QString shippedData;   // the seed of a new user's data folder; may not exist
};

ProgramFiles locateProgramFiles(const QString& programFolder);

}  // namespace votarel
