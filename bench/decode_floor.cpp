// The floor for counting speed: what any program must do with a folder of scans before it
// can say anything about them — libjpeg-turbo's full decode of every JPEG, the reading of
// every bitmap's bytes, and the SHA-256 of every file (a count names each scan by it) — in
// one plain loop on one thread, into reused buffers (a fresh buffer for every file would add
// its page faults to the floor), keeping nothing. Prints the seconds of the whole floor, of
// the JPEGs and of the bitmaps (each with its checksum), of the checksums alone, and how many
// JPEGs and bitmaps there were.
//
// Usage: decode_floor DIR

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <openssl/evp.h>
#include <turbojpeg.h>
#include <vector>

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_floor DIR\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QStringList names = folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    tjhandle jpeg = tjInitDecompress();
    std::vector<unsigned char> pixels;
    std::vector<char> bytes;  // reused, as the count reuses its own
    double jpegSeconds = 0, bitmapSeconds = 0, checksumSeconds = 0;
    int jpegs = 0, bitmaps = 0;
    for (const QString& name : names) {
        const auto start = std::chrono::steady_clock::now();
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        bytes.resize(static_cast<std::size_t>(file.size()));
        if (file.read(bytes.data(), file.size()) != file.size()) continue;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const auto hashing = std::chrono::steady_clock::now();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(data, bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return 1;
        checksumSeconds += since(hashing);
        if (name.endsWith(QStringLiteral(".bmp"))) {
            bitmapSeconds += since(start);
            ++bitmaps;
            continue;
        }
        const auto size = static_cast<unsigned long>(bytes.size());
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(jpeg, data, size, &width, &height, &subsampling, &colourspace) != 0) continue;
        const bool grey = colourspace == TJCS_GRAY;
        pixels.resize(static_cast<std::size_t>(width) * height * (grey ? 1 : 4));
        tjDecompress2(jpeg, data, size, pixels.data(), width, 0, height, grey ? TJPF_GRAY : TJPF_BGRX, 0);
        jpegSeconds += since(start);
        ++jpegs;
    }
    tjDestroy(jpeg);
    std::printf("%.3f %.3f %.3f %.3f %d %d\n", jpegSeconds + bitmapSeconds, jpegSeconds, bitmapSeconds, checksumSeconds,
                jpegs, bitmaps);
    return 0;
}
