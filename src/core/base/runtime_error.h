#pragma once

// The one run-time failure type of the system: a number and a Chinese description.
// Core code raises a Failure where an operation cannot go on; the operation's boundary
// catches it (see guard()) and hands an Outcome to its caller, and only the UI layer
// turns that into message boxes or status-line texts.

#include <QString>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace votarel {

// The conventional numbers, so that a user who quotes "6" or "9" is understood.
enum class ErrorNumber : int {
    InvalidCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    SubscriptOutOfRange = 9,
    UserInterrupt = 18,
    DivisionByZero = 11,
    TypeMismatch = 13,
    FileNotFound = 53,
    DeviceIo = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    PathFileAccess = 75,
    PathNotFound = 76,
    InvalidPicture = 481,
};

// The standard description of a number, e.g. "溢出" for Overflow.
QString standardDescription(ErrorNumber number);

struct RuntimeError {
    int number = 0;
    QString description;

    static RuntimeError of(ErrorNumber number) {
        return {static_cast<int>(number), standardDescription(number)};
    }
    static RuntimeError of(ErrorNumber number, QString description) {
        return {static_cast<int>(number), std::move(description)};
    }
    // How message boxes show a failure: the number directly followed by the description.
    QString messageText() const { return QString::number(number) + description; }
    bool is(ErrorNumber n) const { return number == static_cast<int>(n); }
    // The same failure naming the file or folder it is about: "拒绝的权限：/home/a/b.txt".
    RuntimeError about(const QString& path) const;
    friend bool operator==(const RuntimeError&, const RuntimeError&) = default;
};

// Thrown inside the core; never crosses an operation's public boundary.
class Failure : public std::exception {
public:
    explicit Failure(RuntimeError error) : error_(std::move(error)) {}
    const RuntimeError& error() const noexcept { return error_; }
    const char* what() const noexcept override { return "votarel run-time failure"; }

private:
    RuntimeError error_;
};

[[noreturn]] void raise(ErrorNumber number);
[[noreturn]] void raise(ErrorNumber number, const QString& description);
[[noreturn]] void raise(const RuntimeError& error);

// The result of an operation: a value, or the failure that ended it.
template <class T>
class Outcome {
public:
    Outcome(T value) : state_(std::move(value)) {}               // NOLINT: implicit by design
    Outcome(RuntimeError error) : state_(std::move(error)) {}    // NOLINT: implicit by design

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const RuntimeError& error() const { return std::get<RuntimeError>(state_); }

    // The value, or a Failure raised again for an enclosing guard().
    T valueOrRaise() && {
        if (!ok()) raise(error());
        return std::get<T>(std::move(state_));
    }

private:
    std::variant<T, RuntimeError> state_;
};

struct Done {
    friend bool operator==(Done, Done) = default;
};
using Status = Outcome<Done>;

// Runs body and turns a Failure (or an exhausted allocation) into an Outcome.
template <class Body>
auto guard(Body&& body) -> Outcome<std::conditional_t<std::is_void_v<decltype(body())>, Done,
                                                      decltype(body())>> {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return Done{};
        } else {
            return body();
        }
    } catch (const Failure& failure) {
        return failure.error();
    } catch (const std::bad_alloc&) {
        return RuntimeError::of(ErrorNumber::OutOfMemory);
    }
}

}  // namespace votarel
