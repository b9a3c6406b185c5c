#pragma once

// The flat toolbar button: an icon above a caption on the button face, no border while the
// mouse is elsewhere, a raised border while it is over the button, a sunken one while the
// left button is held down on it, and the idle look again after a release outside.

#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

namespace votarel::ui {

class ToolbarButton : public QWidget {
    Q_OBJECT

public:
    enum class Look { Idle, Raised, Sunken };

    ToolbarButton(int index, const QString& caption, const QPixmap& picture, QWidget* parent = nullptr);

    int index() const { return index_; }
    Look look() const { return look_; }
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    QPixmap picture() const { return picture_; }
    void setPicture(const QPixmap& picture);
    // Only the icon follows this: clicks on the caption or the bare surface still count.
    bool iconEnabled() const { return iconEnabled_; }
    void setIconEnabled(bool enabled);

    // The button's persisted properties: names match regardless of letter case, a missing
    // name gives the default, and defaults are not written.
    void readProperties(const QVariantMap& bag);
    QVariantMap writeProperties() const;

    QSize sizeHint() const override;

signals:
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRect iconRect() const;
    void setLook(Look look);

    int index_;
    QString caption_;
    QPixmap picture_;
    bool iconEnabled_ = true;
    bool pressed_ = false;
    Look look_ = Look::Idle;
    // Stored for persistence only; drawing does not use them.
    QColor backColor_ = QColor::fromRgb(0);
    int backStyle_ = 0;
    int borderStyle_ = 0;
};

}  // namespace votarel::ui
