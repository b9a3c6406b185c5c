/*
 * Lists the ballot files of one folder and shows the selected one beside the list. A change of the
 * current row leads to showPicture, which decodes the file and either copies it at its own size or
 * brings it to the working width. A picture at the working width also sets the window's height,
 * and resizeEvent then fits the list to it.
 */
#include "ui/review/picture_browser.h"
#include "ui/platform/twips.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QResizeEvent>

#include "core/recognition/ballot_image.h"
#include "core/storage/file_listing.h"
#include "core/storage/project_file.h"

namespace votarel::ui {

PictureBrowser::PictureBrowser(AppState& state, const QString& folder, QWidget* parent)
    : QDialog(parent), state_(state), folder_(folder) {
    setObjectName(QStringLiteral("frmPicView"));
    setWindowTitle(QDir::toNativeSeparators(folder_));
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The widths add up to the window's: the picture takes 7410, a gap of 30 follows, and the list
    // runs from 7440 for 3495 up to 10935.
    picture_->setGeometry(0, 0, pixels(7410), pixels(10485));
    list_ = new QListWidget(this);
    QPalette colours = list_->palette();
    colours.setColor(QPalette::Base, QColor(255, 224, 192));
    list_->setPalette(colours);
    list_->setGeometry(pixels(7440), 0, pixels(3495), pixels(7860));
    setFixedSize(pixels(10935), pixels(11145));

    const auto listed = listBallotFiles(folder_);
    if (listed) list_->addItems(listed.value());
    connect(list_, &QListWidget::currentTextChanged, this,
            [this](const QString& name) {
                if (!name.isEmpty()) showPicture(QDir(folder_).filePath(name));
            });
    if (!listed) {
        state_.status(QStringLiteral("发生错误:") + listed.error().description);
    } else if (list_->count() == 0) {
        state_.status(QStringLiteral("这个文件夹中没有选票图片"));
        return;
    }
    // Selecting the first row is what shows the first picture, so the signal must be connected
    // before this. With an empty list it has no effect.
    list_->setCurrentRow(0);
}

void PictureBrowser::showPicture(const QString& path) {
    const auto loaded = guard([&] {
        BallotDecoder decoder;
        const DecodedImage image = decoder.decode(path);
        // Narrower than the display: shown as it is; otherwise at the working width, with
        // the minimum rule that keeps thin lines.
        if (image.width < picture_->width()) {
            QImage copy(image.width, image.height, QImage::Format_RGB32);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const std::uint8_t* p = image.pixels + y * image.stride + x * image.bytesPerPixel;
                    // Green and red are reached by stepping away from blue: with blueOffset 0 they
                    // are at 1 and 2, with blueOffset 2 at 1 and 0.
                    const int step = image.blueOffset == 0 ? 1 : -1;
                    copy.setPixel(x, y, image.bytesPerPixel == 1 ? qRgb(p[0], p[0], p[0])
                                                                 : qRgb(p[image.blueOffset + 2 * step],
                                                                        p[image.blueOffset + step], p[image.blueOffset]));
                }
            return std::pair{copy, false};
        }
        return std::pair{workingImage(image), true};
    });
    if (!loaded) {
        picture_->setPixmap({});
        picture_->setText(QStringLiteral("无法显示这张图片：") + loaded.error().description);
        return;
    }
    const auto& [image, stretched] = loaded.value();
    picture_->setPixmap(QPixmap::fromImage(image));
    // A narrow picture leaves the window at the height it had.
    if (stretched) {
        picture_->resize(picture_->width(), image.height());
        setFixedSize(width(), image.height() + 1);
    }
}

void PictureBrowser::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Takes back the extra pixel showPicture adds: a picture 1000 high gives a window of 1001 and
    // a list of 1000.
    list_->resize(list_->width(), std::max(0, event->size().height() - 1));
}

}  // namespace votarel::ui
