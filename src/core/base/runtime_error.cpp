/*
 * Supplies the text for error numbers and throws failures. A raise given only a number takes its
 * description from standardDescription through RuntimeError::of, and each overload wraps its error
 * in a Failure, which guard() turns back into an Outcome.
 */
#include "core/base/runtime_error.h"

#include <QDir>

namespace votarel {

QString standardDescription(ErrorNumber number) {
    switch (number) {
        case ErrorNumber::InvalidCall: return QStringLiteral("无效的过程调用或参数");
        case ErrorNumber::Overflow: return QStringLiteral("溢出");
        case ErrorNumber::OutOfMemory: return QStringLiteral("内存不足");
        case ErrorNumber::SubscriptOutOfRange: return QStringLiteral("下标越界");
        case ErrorNumber::UserInterrupt: return QStringLiteral("用户中断");
        case ErrorNumber::DivisionByZero: return QStringLiteral("除数为零");
        case ErrorNumber::TypeMismatch: return QStringLiteral("类型不匹配");
        case ErrorNumber::FileNotFound: return QStringLiteral("文件未找到");
        case ErrorNumber::DeviceIo: return QStringLiteral("设备 I/O 错误");
        case ErrorNumber::FileAlreadyExists: return QStringLiteral("文件已存在");
        case ErrorNumber::DiskFull: return QStringLiteral("磁盘已满");
        case ErrorNumber::InputPastEndOfFile: return QStringLiteral("输入超出文件尾");
        case ErrorNumber::TooManyFiles: return QStringLiteral("文件过多");
        case ErrorNumber::DeviceUnavailable: return QStringLiteral("设备不可用");
        case ErrorNumber::PermissionDenied: return QStringLiteral("拒绝的权限");
        case ErrorNumber::PathFileAccess: return QStringLiteral("路径/文件访问错误");
        case ErrorNumber::PathNotFound: return QStringLiteral("路径未找到");
        case ErrorNumber::InvalidPicture: return QStringLiteral("无效图片");
    }
    // Reached when an int outside the enumerators was cast to ErrorNumber; the text is then
    // generic.
    return QStringLiteral("应用程序定义的错误");
}

// Returns a new error and leaves this one unchanged. The number is kept, so is() still matches; a
// second call would append a second path.
RuntimeError RuntimeError::about(const QString& path) const {
    return {number, description + QStringLiteral("：") + QDir::toNativeSeparators(path)};
}

void raise(ErrorNumber number) { throw Failure(RuntimeError::of(number)); }

void raise(ErrorNumber number, const QString& description) {
    throw Failure(RuntimeError::of(number, description));
}

// Throws the error as it stands, so valueOrRaise() passes on a number and description, path
// included, unaltered.
void raise(const RuntimeError& error) { throw Failure(error); }

}  // namespace votarel
