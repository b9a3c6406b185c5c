/*
 * Computes SHA-256 through OpenSSL, either over one block or over pieces fed to a context that
 * finish() reads out and restarts, and writes both results as the same lower-case hex.
 */
#include "core/base/checksum.h"

#include <algorithm>

#include <QByteArray>
#include <openssl/evp.h>

#include "core/base/runtime_error.h"

namespace votarel {

bool isSha256Hex(const QString& text) {
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

QString sha256Hex(const std::uint8_t* bytes, std::size_t size) {
    // OpenSSL's digest uses the processor's SHA instructions where there are any, about
    // several times as fast as a digest without them.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // OpenSSL returns 1 for success; any other result is reported as out of memory.
    if (EVP_Digest(bytes, size, digest, &length, EVP_sha256(), nullptr) != 1) raise(ErrorNumber::OutOfMemory);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

struct Sha256::Context {
    // May be null when allocation fails; the Sha256 constructor tests for that, and
    // EVP_MD_CTX_free accepts null.
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (context_->digest == nullptr || EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1)
        raise(ErrorNumber::OutOfMemory);
}

// Defined here because unique_ptr needs the complete Context to delete it, and the header only
// declares it.
Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes) {
    if (EVP_DigestUpdate(context_->digest, bytes.data(), static_cast<std::size_t>(bytes.size())) != 1)
        raise(ErrorNumber::OutOfMemory);
}

QString Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A finalised context takes no more data until it is initialised again, so this second call is
    // what lets add() follow finish().
    if (EVP_DigestFinal_ex(context_->digest, digest, &length) != 1 ||
        EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1)
        raise(ErrorNumber::OutOfMemory);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace votarel
