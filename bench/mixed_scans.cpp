// Turns lossless synthetic scans into a folder mixed as real ones are: JPEGs of quality 50
// to 92, two in three grey and one in three colour, and one file in ten a bitmap of 1, 8 or
// 24 bits in turn. The plan depends only on the file's place, so every run makes the same
// folder.
//
// With --huge it writes only the first scan, stretched to 14000 x 14000 pixels as a grey
// JPEG: the largest picture a count must still get through.
//
// Usage: mixed_scans SOURCE_DIR TARGET_DIR PREFIX [--huge]   (SOURCE_DIR holds synthesised *.bmp)

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

int main(int argc, char* argv[]) {
    const bool huge = argc == 5 && QByteArray(argv[4]) == "--huge";
    if (argc != 4 && !huge) {
        std::fprintf(stderr, "usage: mixed_scans SOURCE_DIR TARGET_DIR PREFIX [--huge]\n");
        return 2;
    }
    const QDir source(QString::fromLocal8Bit(argv[1])), target(QString::fromLocal8Bit(argv[2]));
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    const QStringList names = source.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    for (int i = 0; i < names.size(); ++i) {
        const QImage scan(source.filePath(names[i]));
        if (scan.isNull()) return std::fprintf(stderr, "cannot read %s\n", qPrintable(names[i])), 1;
        const QString stem = target.filePath(prefix + QFileInfo(names[i]).completeBaseName());
        bool saved = false;
        if (huge) {
            return scan.convertToFormat(QImage::Format_Grayscale8)
                           .scaled(14000, 14000, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                           .save(stem + ".jpg", "JPG", 85)
                       ? 0
                       : 1;
        }
        if (i % 10 == 9) {
            switch ((i / 10) % 3) {
                case 0: saved = scan.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(stem + ".bmp", "BMP"); break;
                case 1: saved = scan.convertToFormat(QImage::Format_Grayscale8).save(stem + ".bmp", "BMP"); break;
                default: saved = scan.convertToFormat(QImage::Format_RGB32).save(stem + ".bmp", "BMP"); break;
            }
        } else {
            const QImage kept = i % 3 == 0 ? scan.convertToFormat(QImage::Format_RGB32)
                                           : scan.convertToFormat(QImage::Format_Grayscale8);
            saved = kept.save(stem + ".jpg", "JPG", 50 + (i * 37) % 43);
        }
        if (!saved) return std::fprintf(stderr, "cannot write %s\n", qPrintable(stem)), 1;
    }
    return 0;
}
