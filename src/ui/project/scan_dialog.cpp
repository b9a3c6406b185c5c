/*
 * Lets the user pick scanner settings and a folder, then scans pages into that folder in a
 * background job while the dialog stays responsive. The constructor restores the last settings;
 * start checks the folder, copies the choices out of the widgets and starts the job. The job
 * reports back through job_.post, to showProgress while pages arrive and to finished at the end.
 * Cancelling and closing during a scan only ask the job to stop, so finished is also where a
 * postponed close is carried out. After a feeder has run empty, the dialog can accept itself with
 * countRequested_ set.
 */
#include "ui/project/scan_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <algorithm>

namespace votarel::ui {

namespace {

constexpr int kDefaultDotsPerInch = 200;
const RuntimeError kFolderNotWritable =
    RuntimeError::of(ErrorNumber::PermissionDenied, QStringLiteral("这个文件夹不能写入，扫描的页面无法保存在这里，请换一个文件夹"));
const QString kCancellingNote = QStringLiteral("（正在取消，扫完这一张就停）");
// The settings of the last scan, offered again the next time.
const QString kScanningSection = QStringLiteral("Scanning");

// Selects the entry whose data is the remembered value, when there is one.
void restore(QComboBox* box, const std::optional<QString>& value) {
    // With nothing remembered, or a value no longer in the list, the selection stays as it was.
    // Data is compared as text, so the number 200 matches a stored "200".
    if (!value) return;
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString() == *value) box->setCurrentIndex(i);
}

// The rate is shown with one decimal: 23.46 pages a minute reads 23.5. The file name is filled in
// last, so a percent sign and digit in it are not taken for a placeholder.
QString progressText(const ScanProgress& progress) {
    return QStringLiteral("已扫描%1张，每分钟%2张，最后一张：%3")
        .arg(progress.pages)
        .arg(progress.pagesPerMinute, 0, 'f', 1)
        .arg(progress.lastFile);
}

}  // namespace

ScanDialog::ScanDialog(AppState& state, Scanners& scanners, const QList<ScannerInfo>& devices, const QString& folder,
                       QWidget* parent)
    : QDialog(parent), state_(state), scanners_(scanners), job_(this) {
    setObjectName(QStringLiteral("ScanDialog"));
    setWindowTitle(QStringLiteral("扫描选票"));

    device_ = new QComboBox(this);
    device_->setObjectName(QStringLiteral("cboScanner"));
    // The entry shows description and name, but its data is the name alone: that is what start
    // hands to the scanner and what is remembered.
    for (const ScannerInfo& scanner : devices)
        device_->addItem(scanner.description.isEmpty() ? scanner.name : scanner.description + QStringLiteral("  ") + scanner.name,
                         scanner.name);
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("cboSource"));
    source_->addItem(QStringLiteral("送纸器（扫到送纸器空为止）"), static_cast<int>(ScanSource::Feeder));
    source_->addItem(QStringLiteral("平板（每次扫一张）"), static_cast<int>(ScanSource::Flatbed));
    colour_ = new QComboBox(this);
    colour_->setObjectName(QStringLiteral("cboColour"));
    colour_->addItem(QStringLiteral("灰度"), static_cast<int>(ScanColour::Grey));
    colour_->addItem(QStringLiteral("彩色"), static_cast<int>(ScanColour::Colour));
    dpi_ = new QComboBox(this);
    dpi_->setObjectName(QStringLiteral("cboDpi"));
    for (int dpi : {150, 200, 240, 300}) dpi_->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    // Set before the remembered resolution is restored, so it holds when there is none.
    dpi_->setCurrentIndex(dpi_->findData(kDefaultDotsPerInch));
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("cboFormat"));
    format_->addItem(QStringLiteral("JPEG"), static_cast<int>(PageFormat::Jpeg));
    format_->addItem(QStringLiteral("BMP位图（不压缩，文件大）"), static_cast<int>(PageFormat::Bitmap));
    quality_ = new QSpinBox(this);
    quality_->setObjectName(QStringLiteral("spnQuality"));
    quality_->setRange(1, 100);
    quality_->setValue(85);
    folder_ = new QLineEdit(QDir::toNativeSeparators(folder), this);
    folder_->setObjectName(QStringLiteral("txtScanFolder"));
    browse_ = new QPushButton(QStringLiteral("选择..."), this);
    countWhenEmpty_ = new QCheckBox(QStringLiteral("送纸器扫空后立即开始统计"), this);
    countWhenEmpty_->setObjectName(QStringLiteral("chkCountWhenEmpty"));
    progress_ = new QLabel(QStringLiteral("放好选票后点“开始扫描”"), this);
    progress_->setObjectName(QStringLiteral("lblScanProgress"));
    progress_->setWordWrap(true);
    start_ = new QPushButton(QStringLiteral("开始扫描"), this);
    start_->setObjectName(QStringLiteral("cmdStartScan"));
    start_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("cmdCancelScan"));
    cancel_->setEnabled(false);
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    close_->setObjectName(QStringLiteral("cmdCloseScan"));

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("扫描仪"), device_);
    form->addRow(QStringLiteral("纸张来源"), source_);
    form->addRow(QStringLiteral("颜色"), colour_);
    form->addRow(QStringLiteral("分辨率"), dpi_);
    form->addRow(QStringLiteral("保存格式"), format_);
    form->addRow(QStringLiteral("JPEG质量"), quality_);
    form->addRow(QStringLiteral("保存到文件夹"), folderRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(countWhenEmpty_);
    layout->addWidget(progress_);
    layout->addLayout(buttons);
    setMinimumWidth(480);

    // Restored before the signals are connected below, so the controls are brought in line once,
    // after the last value is in.
    const SettingsStore& remembered = *state_.platform.settings;
    restore(device_, remembered.value(kScanningSection, QStringLiteral("Device")));
    restore(source_, remembered.value(kScanningSection, QStringLiteral("Source")));
    restore(colour_, remembered.value(kScanningSection, QStringLiteral("Colour")));
    restore(dpi_, remembered.value(kScanningSection, QStringLiteral("Resolution")));
    restore(format_, remembered.value(kScanningSection, QStringLiteral("Format")));
    // The stored text may be out of range: "250" becomes 100, and text that is no number converts
    // to 0 and becomes 1.
    if (const auto quality = remembered.value(kScanningSection, QStringLiteral("Quality")))
        quality_->setValue(std::clamp(quality->toInt(), 1, 100));
    setControlsEnabled(true);

    // Format and source decide whether the quality and the count option apply. Both boxes are
    // disabled during a scan, so the user cannot unlock the controls through them halfway.
    connect(format_, &QComboBox::currentIndexChanged, this, [this] { setControlsEnabled(true); });
    connect(source_, &QComboBox::currentIndexChanged, this, [this] { setControlsEnabled(true); });
    connect(browse_, &QPushButton::clicked, this, [this] {
        // this-> is needed here, as the constructor's parameter folder hides the method. A
        // cancelled choice returns an empty string and leaves the field alone.
        const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("保存到文件夹"), this->folder());
        if (!chosen.isEmpty()) folder_->setText(QDir::toNativeSeparators(chosen));
    });
    connect(start_, &QPushButton::clicked, this, &ScanDialog::start);
    connect(cancel_, &QPushButton::clicked, this, &ScanDialog::cancel);
    connect(close_, &QPushButton::clicked, this, &ScanDialog::reject);
}

// The job's function uses this and scanners_, so it has to end before the members are destroyed.
// The stop is requested first so that the remaining sheets are not waited for.
ScanDialog::~ScanDialog() {
    // The page being scanned is finished before the dialog goes.
    job_.requestStop();
    job_.finish();
}

QString ScanDialog::folder() const { return QDir::cleanPath(QDir::fromNativeSeparators(folder_->text().trimmed())); }

// True means idle, false means scanning; cancel_ is the one control that goes the other way. With
// JPEG and the flatbed chosen, idle enables the quality but not the count option.
void ScanDialog::setControlsEnabled(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{device_, source_, colour_, dpi_, format_, folder_, browse_,
                                                             start_, close_})
        control->setEnabled(enabled);
    // The quality is a JPEG's, and only a feeder runs empty.
    quality_->setEnabled(enabled && format_->currentData().toInt() == static_cast<int>(PageFormat::Jpeg));
    countWhenEmpty_->setEnabled(enabled && source_->currentData().toInt() == static_cast<int>(ScanSource::Feeder));
    cancel_->setEnabled(!enabled);
}

void ScanDialog::start() {
    if (isScanning()) return;
    const QString target = folder();
    const QFileInfo info(target);
    // A page that cannot be written is a sheet that has gone through the feeder for nothing,
    // so the folder is checked before the first sheet moves.
    if (target.isEmpty() || !info.isDir()) {
        state_.platform.messages->show(this, windowTitle(), QStringLiteral("找不到文件夹：") + folder_->text().trimmed(),
                                       BoxIcon::Warning, BoxButtons::Ok);
        return;
    }
    // Permissions alone do not tell (a write-protected stick, root, access lists): a file is
    // made and removed again.
    QTemporaryFile probe(QDir(target).filePath(QStringLiteral(".votarel-probe-XXXXXX")));
    if (!probe.open()) {
        state_.platform.messages->show(this, windowTitle(), kFolderNotWritable.about(target).messageText(), BoxIcon::Warning,
                                       BoxButtons::Ok);
        return;
    }
    probe.remove();
    // The choices are copied into plain values here because the job must not read widgets.
    ScanSettings settings;
    settings.device = device_->currentData().toString();
    settings.source = static_cast<ScanSource>(source_->currentData().toInt());
    settings.colour = static_cast<ScanColour>(colour_->currentData().toInt());
    settings.dotsPerInch = dpi_->currentData().toInt();
    ScanRequest request;
    request.folder = target;
    request.format = static_cast<PageFormat>(format_->currentData().toInt());
    request.jpegQuality = quality_->value();
    // Kept before the scan begins, so the choices survive a scan that fails. The boxes are stored
    // by their data, not their label or position, which is what restore looks for.
    SettingsStore& remembered = *state_.platform.settings;
    remembered.setValue(kScanningSection, QStringLiteral("Device"), settings.device);
    remembered.setValue(kScanningSection, QStringLiteral("Source"), source_->currentData().toString());
    remembered.setValue(kScanningSection, QStringLiteral("Colour"), colour_->currentData().toString());
    remembered.setValue(kScanningSection, QStringLiteral("Resolution"), dpi_->currentData().toString());
    remembered.setValue(kScanningSection, QStringLiteral("Format"), format_->currentData().toString());
    remembered.setValue(kScanningSection, QStringLiteral("Quality"), QString::number(request.jpegQuality));

    countRequested_ = false;
    setControlsEnabled(false);
    progress_->setText(QStringLiteral("正在扫描……"));
    // Settings and request are captured by value, as start returns while the job still needs them.
    // Widgets are reached only by way of job_.post.
    job_.start([this, settings, request](const std::atomic<bool>& stop) {
        Scanners::Opened opened = scanners_.open(settings);
        if (!opened.session) {
            const RuntimeError failure = scannerFailure(opened.trouble, opened.detail);
            job_.post([this, failure] { finished({}, failure); });
            return;
        }
        const ScanResult result = scanPages(*opened.session, request, stop, [this](const ScanProgress& progress) {
            job_.post([this, progress] { showProgress(progress); });
        });
        // The session is released before the end is reported, so the scanner is no longer held
        // when the controls allow another scan.
        opened.session.reset();
        job_.post([this, result] { finished(result, std::nullopt); });
    });
}

// Only asks for the stop and returns; the controls come back when finished is called.
void ScanDialog::cancel() {
    // Cancelling and then closing both come here: the note is said once.
    if (!isScanning() || job_.stopRequested()) return;
    job_.requestStop();
    cancel_->setEnabled(false);
    progress_->setText(progress_->text() + kCancellingNote);
}

// The text is built anew for each page, so the cancelling note has to be added again. The status
// line gets the text without it.
void ScanDialog::showProgress(const ScanProgress& progress) {
    // A page that arrives after the cancel keeps the note in view.
    progress_->setText(progressText(progress) + (job_.stopRequested() ? kCancellingNote : QString()));
    state_.status(progressText(progress));
}

// Both ways a job can end come here: a scanner that would not open, with an empty result and
// openFailure set, and a scan that ran, whatever its end.
void ScanDialog::finished(const ScanResult& result, const std::optional<RuntimeError>& openFailure) {
    job_.finish();
    // Has to come before the isEnabled test below: during the scan the count option is disabled,
    // and only this call enables it again for a feeder.
    setControlsEnabled(true);
    result_ = result;
    if (openFailure) {
        progress_->setText(openFailure->messageText());
        state_.platform.messages->show(this, windowTitle(), openFailure->messageText(), BoxIcon::Warning, BoxButtons::Ok);
    } else {
        const QString text = scanEndText(result);
        progress_->setText(text);
        state_.status(text);
        // No box for a scan that failed while the user was already closing the dialog.
        if (result.end == ScanResult::End::Failed && !closeWhenDone_)
            state_.platform.messages->show(this, windowTitle(), text, BoxIcon::Warning, BoxButtons::Ok);
    }
    // After the message, so that the status line ends on what the folder now allows.
    if (!result.written.isEmpty()) emit pagesWritten(folder());
    if (closeWhenDone_) {
        QDialog::reject();
        return;
    }
    // Counting follows only a scan that ended because the paper ran out and wrote at least one
    // page. A cancelled or failed scan leaves the dialog open, since part of the stack may be
    // missing.
    if (!openFailure && result.end == ScanResult::End::PaperDone && !result.written.isEmpty() &&
        countWhenEmpty_->isChecked() && countWhenEmpty_->isEnabled()) {
        countRequested_ = true;
        accept();
    }
}

// During a scan the close is noted and postponed: finished closes the dialog once the job has
// ended. Closing again meanwhile changes nothing, as cancel returns when a stop is already
// requested.
void ScanDialog::reject() {
    if (isScanning()) {
        closeWhenDone_ = true;
        cancel();
        return;
    }
    QDialog::reject();
}

void ScanDialog::closeEvent(QCloseEvent* event) {
    if (isScanning()) {
        // Accepting the event would close the window while the job is still running; reject takes
        // over the postponed close.
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace votarel::ui
