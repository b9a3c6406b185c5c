#include "core/base/checksum.h"

#include <QByteArray>
#include <openssl/evp.h>

#include "core/base/runtime_error.h"

namespace votarel {

QString sha256Hex(const std::uint8_t* bytes, std::size_t size) {
    // OpenSSL's digest uses the processor's SHA instructions where there are any, about
    // several times as fast as a digest without them.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes, size, digest, &length, EVP_sha256(), nullptr) != 1) raise(ErrorNumber::OutOfMemory);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace votarel
