#include "core/export/office_helper.h"

#include <QFileInfo>
#include <QProcessEnvironment>

namespace votarel {

namespace {

// Starting the office takes seconds the first time; a cell takes milliseconds.
constexpr int kOpenTimeoutMs = 120000;
constexpr int kCallTimeoutMs = 30000;

const QString kMissingOffice =
    QStringLiteral("找不到LibreOffice Calc的导出组件，请安装Debian软件包libreoffice-calc-nogui后再导出");

// The office turns the workbook's address into a file name in its locale's character set;
// in a session without a UTF-8 locale (a bare "C", as a newly installed system or a service
// has) a Chinese name cannot be written and the export fails ("type detection failed"). This
// program reads and writes names as UTF-8 in any locale, so the office is given the same.
QProcessEnvironment officeEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString characterType;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        characterType = environment.value(QString::fromLatin1(name));
        if (!characterType.isEmpty()) break;
    }
    const QString lower = characterType.toLower();
    if (!lower.contains(QLatin1String("utf-8")) && !lower.contains(QLatin1String("utf8"))) {
        environment.remove(QStringLiteral("LC_ALL"));
        environment.insert(QStringLiteral("LC_CTYPE"), QStringLiteral("C.UTF-8"));
    }
    return environment;
}

}  // namespace

OfficeSpreadsheet::OfficeSpreadsheet(QString helperPath) : helperPath_(std::move(helperPath)) {}

OfficeSpreadsheet::~OfficeSpreadsheet() {
    if (!helper_ || helper_->state() != QProcess::Running) return;
    helper_->write("quit\n");
    helper_->closeWriteChannel();
    if (!helper_->waitForFinished(15000)) helper_->kill();
}

Status OfficeSpreadsheet::ensureStarted() {
    if (helper_ && helper_->state() == QProcess::Running) return Done{};
    if (!QFileInfo(helperPath_).isExecutable()) return RuntimeError::of(ErrorNumber::FileNotFound, kMissingOffice);
    helper_ = std::make_unique<QProcess>();
    helper_->setProgram(helperPath_);
    helper_->setProcessEnvironment(officeEnvironment());
    helper_->setProcessChannelMode(QProcess::SeparateChannels);
    helper_->setStandardErrorFile(QProcess::nullDevice());
    helper_->start();
    if (!helper_->waitForStarted(10000)) return RuntimeError::of(ErrorNumber::FileNotFound, kMissingOffice);
    return Done{};
}

Status OfficeSpreadsheet::request(const QStringList& fields, int timeoutMs) {
    const Status started = ensureStarted();
    if (!started) return started;
    for (const QString& field : fields)
        if (field.contains(u'\t') || field.contains(u'\n')) return RuntimeError::of(ErrorNumber::InvalidCall);
    helper_->write((fields.join(u'\t') + u'\n').toUtf8());
    while (!helper_->canReadLine()) {
        if (!helper_->waitForReadyRead(timeoutMs)) {
            helper_->kill();
            return RuntimeError::of(ErrorNumber::DeviceIo, QStringLiteral("LibreOffice Calc没有响应"));
        }
    }
    const QString answer = QString::fromUtf8(helper_->readLine()).trimmed();
    if (answer == u"ok") return Done{};
    const QStringList parts = answer.split(u'\t');
    if (parts.size() >= 3 && parts[0] == u"error") return RuntimeError{parts[1].toInt(), parts.mid(2).join(u'\t')};
    return RuntimeError::of(ErrorNumber::DeviceIo, QStringLiteral("LibreOffice Calc的回答无法理解"));
}

Status OfficeSpreadsheet::open(const QString& path) { return request({QStringLiteral("open"), path}, kOpenTimeoutMs); }

Status OfficeSpreadsheet::setCell(const QString& a1, const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return request({QStringLiteral("text"), a1, value.toString()}, kCallTimeoutMs);
    return request({QStringLiteral("number"), a1, QString::number(value.toDouble())}, kCallTimeoutMs);
}

Status OfficeSpreadsheet::save() { return request({QStringLiteral("save")}, kCallTimeoutMs); }
Status OfficeSpreadsheet::close() { return request({QStringLiteral("close")}, kCallTimeoutMs); }

}  // namespace votarel
