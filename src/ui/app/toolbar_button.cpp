/*
 * A hand-painted button: the mouse handlers keep pressed_ and look_, and painting turns look_ into
 * a raised, sunken or absent border. A click is sent on release, and only if an accepted left
 * press came before it and the pointer is still inside. The button's settings can also be read
 * from and written to a property map, where a value equal to its default is left out and reading
 * puts the default back.
 */
#include "ui/app/toolbar_button.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace votarel::ui {

namespace {

const QString kDefaultCaption = QStringLiteral("Label1");

// Names match whatever their case, so the map is walked instead of looked up. A missing name gives
// an invalid QVariant, which the reader takes as the sign to use a default.
QVariant bagValue(const QVariantMap& bag, const QString& name) {
    for (auto it = bag.begin(); it != bag.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    return {};
}

}  // namespace

ToolbarButton::ToolbarButton(int index, const QString& caption, const QPixmap& picture, QWidget* parent)
    : QWidget(parent), index_(index), caption_(caption), picture_(picture) {
    // Without tracking, move events would arrive only while a mouse button is held.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setObjectName(QStringLiteral("uctToolBar%1").arg(index));
}

void ToolbarButton::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void ToolbarButton::setPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void ToolbarButton::setIconEnabled(bool enabled) {
    iconEnabled_ = enabled;
    update();
}

QSize ToolbarButton::sizeHint() const { return {65, 49}; }  // 975 x 735 twips

QRect ToolbarButton::iconRect() const {
    // The size is in device-independent pixels, so a high-density picture is centred by the size
    // it is drawn at. A 32-pixel picture on a 65-pixel button starts at 32 - 16 = 16. With no
    // picture the rectangle is empty and contains no point.
    const QSize size = picture_.isNull() ? QSize(0, 0) : picture_.deviceIndependentSize().toSize();
    return {width() / 2 - size.width() / 2, 0, size.width(), size.height()};
}

void ToolbarButton::setLook(Look look) {
    // Mouse moves call this constantly; leaving early avoids a repaint for each one.
    if (look_ == look) return;
    look_ = look;
    update();
}

void ToolbarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture_.isNull()) {
        if (iconEnabled_) {
            painter.drawPixmap(iconRect(), picture_);
        } else {
            painter.setOpacity(0.4);
            painter.drawPixmap(iconRect(), picture_);
            painter.setOpacity(1);
        }
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    // The caption stands 3 pixels above the bottom edge: with a height of 49 and a 16-pixel font
    // it starts at 30.
    const QRect caption(0, height() - fontMetrics().height() - 3, width(), fontMetrics().height());
    painter.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter, caption_);
    if (look_ == Look::Idle) return;
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // Light on the top and left edges looks raised; swapping the two colours makes it look sunken.
    const QColor topLeft = look_ == Look::Raised ? light : shadow;
    const QColor bottomRight = look_ == Look::Raised ? shadow : light;
    painter.setPen(topLeft);
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(bottomRight);
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}

void ToolbarButton::enterEvent(QEnterEvent*) { setLook(pressed_ ? Look::Sunken : Look::Raised); }
void ToolbarButton::leaveEvent(QEvent*) { setLook(Look::Idle); }

void ToolbarButton::mouseMoveEvent(QMouseEvent* event) {
    // Qt keeps sending moves here while the button is held, even outside the widget. pressed_
    // stays set, so dragging back in sinks the button again.
    if (!rect().contains(event->position().toPoint())) {
        setLook(Look::Idle);
        return;
    }
    setLook(pressed_ ? Look::Sunken : Look::Raised);
}

void ToolbarButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The picture of a disabled button swallows the press, but the caption and the space around it
    // still lead to clicked, so the receiver must check whether the command is available.
    if (!iconEnabled_ && iconRect().contains(event->position().toPoint())) return;
    pressed_ = true;
    setLook(Look::Sunken);
}

void ToolbarButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    // Cleared even when the release falls outside, which cancels the click.
    pressed_ = false;
    const bool inside = rect().contains(event->position().toPoint());
    setLook(inside ? Look::Raised : Look::Idle);
    if (inside) emit clicked(index_);
}

// Qt delivers the second press of a quick pair as a double click; passed on as a press, it makes
// two fast clicks count as two.
void ToolbarButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Each default here must match the one writeProperties compares with, or a value left out there
// would come back changed. An empty map gives an enabled button with no picture and the caption
// "Label1".
void ToolbarButton::readProperties(const QVariantMap& bag) {
    const QVariant back = bagValue(bag, QStringLiteral("BackColor"));
    backColor_ = back.isValid() ? QColor::fromRgba(back.toUInt()) : QColor::fromRgb(0);
    const QVariant fore = bagValue(bag, QStringLiteral("ForeColor"));
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, fore.isValid() ? QColor::fromRgba(fore.toUInt())
                                                          : QPalette().color(QPalette::ButtonText));
    setPalette(colours);
    const QVariant enabled = bagValue(bag, QStringLiteral("Enabled"));
    setIconEnabled(!enabled.isValid() || enabled.toBool());
    const QVariant font = bagValue(bag, QStringLiteral("Font"));
    // The parent's font is the default, so a button saved without a font takes on that of its new
    // parent.
    QFont chosen = parentWidget() ? parentWidget()->font() : QFont();
    if (font.isValid()) chosen.fromString(font.toString());
    setFont(chosen);
    // An invalid QVariant converts to 0, which is the default for both styles.
    backStyle_ = bagValue(bag, QStringLiteral("BackStyle")).toInt();
    borderStyle_ = bagValue(bag, QStringLiteral("BorderStyle")).toInt();
    const QVariant picture = bagValue(bag, QStringLiteral("Picture"));
    setPicture(picture.isValid() ? picture.value<QPixmap>() : QPixmap());
    const QVariant caption = bagValue(bag, QStringLiteral("Caption"));
    setCaption(caption.isValid() ? caption.toString() : kDefaultCaption);
}

QVariantMap ToolbarButton::writeProperties() const {
    QVariantMap bag;
    if (backColor_ != QColor::fromRgb(0)) bag.insert(QStringLiteral("BackColor"), backColor_.rgba());
    if (palette().color(QPalette::ButtonText) != QPalette().color(QPalette::ButtonText))
        bag.insert(QStringLiteral("ForeColor"), palette().color(QPalette::ButtonText).rgba());
    if (!iconEnabled_) bag.insert(QStringLiteral("Enabled"), false);
    const QFont container = parentWidget() ? parentWidget()->font() : QFont();
    if (font() != container) bag.insert(QStringLiteral("Font"), font().toString());
    if (backStyle_ != 0) bag.insert(QStringLiteral("BackStyle"), backStyle_);
    if (borderStyle_ != 0) bag.insert(QStringLiteral("BorderStyle"), borderStyle_);
    if (!picture_.isNull()) bag.insert(QStringLiteral("Picture"), picture_);
    if (caption_ != kDefaultCaption) bag.insert(QStringLiteral("Caption"), caption_);
    return bag;
}

}  // namespace votarel::ui
