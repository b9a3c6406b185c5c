#pragma once

// SHA-256 checksums, in lower-case hex: what review files, decisions and reports name a
// file's exact bytes by.

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace votarel {

QString sha256Hex(const std::uint8_t* bytes, std::size_t size);
inline QString sha256Hex(QByteArrayView bytes) {
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
}

// Whether text is a checksum as sha256Hex writes it: 64 lower-case hex digits.
bool isSha256Hex(const QString& text);

// A checksum taken as the bytes go by, for a file written piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(QByteArrayView bytes);
    // The checksum of everything added; the digest starts again from nothing after it.
    QString finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace votarel
