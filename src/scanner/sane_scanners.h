#pragma once

// The scanners of the machine through SANE, the standard scanner interface on Linux and the
// other free systems. Which backends SANE loads is its own configuration (dll.conf under
// SANE_CONFIG_DIR, /etc/sane.d by default).

#include <memory>

#include "core/scanning/scanner.h"

namespace votarel {

class SaneScanners final : public Scanners {
public:
    SaneScanners();
    ~SaneScanners() override;  // sessions must be gone by then
    SaneScanners(const SaneScanners&) = delete;
    SaneScanners& operator=(const SaneScanners&) = delete;

    QList<ScannerInfo> devices() override;
    Opened open(const ScanSettings& settings) override;

    // Sets one option of an open SANE session by name (strings, numbers, yes/no), as
    // ScanSettings::deviceOptions are set; false when the device has no such option or
    // refused the value. For the virtual test devices' failure switches between pages.
    static bool setOption(ScannerSession& session, const QString& name, const QString& value);

private:
    bool initialise();  // starts SANE once; under its lock
    bool initialised_ = false;
};

}  // namespace votarel
