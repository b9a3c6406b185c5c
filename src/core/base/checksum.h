#pragma once

// SHA-256 checksums, in lower-case hex: what review files, decisions and reports name a
// file's exact bytes by.

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace votarel {

QString sha256Hex(const std::uint8_t* bytes, std::size_t size);
inline QString sha256Hex(QByteArrayView bytes) {
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
}

}  // namespace votarel
