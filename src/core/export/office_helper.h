#pragma once

// The spreadsheet application of the desktop: LibreOffice Calc, driven by the helper
// program votarel-office over a line protocol on its standard input and output. The helper
// is started on first use and kept, as is the office it starts, until this object goes.

#include <QProcess>
#include <memory>

#include "core/export/spreadsheet_export.h"

namespace votarel {

class OfficeSpreadsheet final : public SpreadsheetApplication {
public:
    // helperPath: the votarel-office program, normally beside the calling program.
    explicit OfficeSpreadsheet(QString helperPath);
    ~OfficeSpreadsheet() override;

    Status open(const QString& path) override;
    Status setCell(const QString& a1, const QVariant& value) override;
    Status save() override;
    Status close() override;

private:
    Status request(const QStringList& fields, int timeoutMs);
    Status ensureStarted();

    QString helperPath_;
    std::unique_ptr<QProcess> helper_;
};

}  // namespace votarel
