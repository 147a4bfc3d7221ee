/*
 * Draws an image button whose picture for each state is composed from loaded image slots plus an
 * optional caption. MakeButtonLooks builds every picture in one pass. Looks runs it once, on the
 * first call that finds a standard image, and returns the cached set after that. CurrentPicture
 * picks one picture by the grey flag, the shown set, and the pressed and hover states; paintEvent
 * draws it, with a focus mark when the button has focus. Mouse, key and hover events only change
 * that state and ask for repaints.
 */
#include "view/controls/GdipButton.h"

#include <algorithm>
#include <cmath>

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "platform/ui/BalloonTip.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/UiFont.h"

namespace {

constexpr int Index(ButtonImage slot) {
    return static_cast<int>(slot);
}

template <class Map>
QImage MapColours(const QImage& image, Map map) {
    // Converting to straight ARGB32 lets the map see unpremultiplied channels, with one 32-bit
    // word per pixel to rewrite in place.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            line[x] = map(line[x]);
        }
    }
    return out;
}

int Clamp(double value) {
    // Rounds to the nearest value before clamping: 275.25 becomes 255 and 12.75 becomes 13.
    return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
}

// A picture of the standard image's size: the image at (dx, dy), then the caption.
QImage Compose(const QImage& size, const QImage& image, int dx, int dy,
               const ButtonCaption& caption, QRgb colour) {
    // The canvas always has the standard image's size, so an image drawn with an offset is clipped
    // at the right and bottom edges.
    QImage out(size.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawImage(dx, dy, image);
    if (caption.present && !caption.text.isEmpty()) {
        const QFont font = tavex::platform::ui::MakeFont(caption.fontName, caption.fontSize);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(colour));
        const QFontMetrics metrics(font);
        const int textWidth = metrics.horizontalAdvance(caption.text);
        const int textHeight = metrics.height();
        // Centred across. For an 80 x 30 picture and text 50 wide by 14 high, x is 15, and y is 1
        // for the top, 8 for alignment 1 and 15 for alignment 2.
        const int x = (size.width() - textWidth) / 2;
        int y = 1;
        if (caption.alignment == 1) {
            y = (size.height() - textHeight) / 2;
        } else if (caption.alignment == 2) {
            y = size.height() - textHeight - 1;
        }
        // drawText takes a baseline, so adding the ascent puts the top of the text at y.
        painter.drawText(x, y + metrics.ascent(), caption.text);
    }
    painter.end();
    return out;
}

}  // namespace

QImage BrightenedImage(const QImage& image) {
    return MapColours(image, [](QRgb c) {
        // Scales by 1.05 and adds about 13: a channel of 200 becomes 223, and 250 clamps to 255;
        // alpha is kept.
        const auto up = [](int v) { return Clamp(1.05 * v + 0.05 * 255); };
        return qRgba(up(qRed(c)), up(qGreen(c)), up(qBlue(c)), qAlpha(c));
    });
}

QImage GreyImage(const QImage& image) {
    return MapColours(image, [](QRgb c) {
        // The luminance weights add up to 1; pure red at 255 gives 76.5, which rounds to 77.
        const int grey = Clamp(0.3 * qRed(c) + 0.59 * qGreen(c) + 0.11 * qBlue(c));
        return qRgba(grey, grey, grey, qAlpha(c));
    });
}

ButtonLooks MakeButtonLooks(const std::array<QImage, static_cast<int>(ButtonImage::eCount)>& images,
                            const ButtonCaption& caption) {
    ButtonLooks looks;
    const QImage& standard = images[Index(ButtonImage::eStandard)];
    // Without a standard image every look stays null, and paintEvent then draws nothing.
    if (standard.isNull()) {
        return looks;
    }
    const auto pressedOf = [&](ButtonImage base, ButtonImage pressed, ButtonImage hover,
                               QRgb colour) {
        if (!images[Index(pressed)].isNull()) {
            return Compose(standard, images[Index(pressed)], 0, 0, caption, colour);
        }
        // With no pressed image, the hover or base image is drawn one pixel right and down so the
        // button seems pushed in.
        if (!images[Index(hover)].isNull()) {
            return Compose(standard, images[Index(hover)], 1, 1, caption, colour);
        }
        return Compose(standard, images[Index(base)], 1, 1, caption, colour);
    };
    const auto hoverOf = [&](ButtonImage base, ButtonImage hover, QRgb colour) {
        if (!images[Index(hover)].isNull()) {
            return Compose(standard, images[Index(hover)], 0, 0, caption, colour);
        }
        return Compose(standard, BrightenedImage(images[Index(base)]), 0, 0, caption, colour);
    };
    const QRgb main = caption.standardColour;
    const QRgb other = caption.alternateColour;
    looks.standardNormal = Compose(standard, standard, 0, 0, caption, main);
    looks.standardPressed = pressedOf(ButtonImage::eStandard, ButtonImage::eStandardPressed,
                                      ButtonImage::eStandardHover, main);
    looks.standardHover = hoverOf(ButtonImage::eStandard, ButtonImage::eStandardHover, main);
    // The grey look is always made from the standard image, whichever set is shown.
    looks.grey = Compose(standard, GreyImage(standard), 0, 0, caption, main);
    // The alternate and third looks exist only when their images are loaded, and they use the
    // alternate caption colour; ShowAlternateSet and ShowThirdSet check the same slots.
    if (!images[Index(ButtonImage::eAlternate)].isNull()) {
        looks.alternateNormal =
            Compose(standard, images[Index(ButtonImage::eAlternate)], 0, 0, caption, other);
        looks.alternatePressed = pressedOf(ButtonImage::eAlternate, ButtonImage::eAlternatePressed,
                                           ButtonImage::eAlternateHover, other);
        looks.alternateHover =
            hoverOf(ButtonImage::eAlternate, ButtonImage::eAlternateHover, other);
    }
    if (!images[Index(ButtonImage::eThird)].isNull()) {
        looks.third = Compose(standard, images[Index(ButtonImage::eThird)], 0, 0, caption, other);
    }
    return looks;
}

CGdipButton::CGdipButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);  // SetTabStop makes it a stop of the Tab order
}

bool CGdipButton::LoadImage(ButtonImage slot, int id) {
    return m_images[Index(slot)].Load(id);
}

void CGdipButton::SetImage(ButtonImage slot, QImage image) {
    m_images[Index(slot)].Set(std::move(image));
}

bool CGdipButton::HasImage(ButtonImage slot) const {
    return m_images[Index(slot)].IsLoaded();
}

void CGdipButton::SetCaption(const std::wstring& text, int alignment, const std::wstring& fontName,
                             int fontSize, QRgb colour, bool standardSet) {
    // Each call sets only one caption colour, chosen by standardSet; the other keeps its earlier
    // value.
    m_caption.present = true;
    m_caption.text = QString::fromStdWString(text);
    m_caption.alignment = alignment;
    m_caption.fontName = QString::fromStdWString(fontName);
    m_caption.fontSize = fontSize;
    (standardSet ? m_caption.standardColour : m_caption.alternateColour) = colour;
    setText(m_caption.text);
}

void CGdipButton::SetBalloonText(int set, const std::wstring& text, bool timeOut) {
    // Only sets 0 and 1 have balloons; any other number is ignored.
    if (set == 0 || set == 1) {
        m_balloons[static_cast<size_t>(set)] = {text, timeOut};
    }
}

void CGdipButton::SetToolTipText(const std::wstring& text) {
    setToolTip(tavex::platform::ui::PlainToolTip(text));
}

void CGdipButton::EnableHoverPressLooks(bool enable) {
    m_hoverPressLooks = enable;
    Redraw();
}

void CGdipButton::SetTabStop() {
    // Reached with Tab; a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
}

void CGdipButton::SetGreyLook(bool grey) {
    m_grey = grey;
    Redraw();
}

void CGdipButton::ShowStandardSet() {
    m_set = 0;
    Redraw();
}

void CGdipButton::ShowAlternateSet() {
    if (HasImage(ButtonImage::eAlternate)) {
        m_set = 1;
        Redraw();
    }
}

void CGdipButton::ShowThirdSet() {
    if (HasImage(ButtonImage::eThird)) {
        m_set = 2;
        Redraw();
    }
}

void CGdipButton::RescaleImages(double factor) {
    for (auto& image : m_images) {
        if (image.IsLoaded()) {
            // Only loaded slots are rescaled; the background colour is passed to the scaler
            // together with the factor.
            image.Set(tavex::platform::ui::ScaleImage(image.Image(), QColor::fromRgba(m_background),
                                                      factor));
        }
    }
}

const ButtonLooks& CGdipButton::Looks() {
    if (!m_prepared && HasImage(ButtonImage::eStandard)) {
        std::array<QImage, static_cast<int>(ButtonImage::eCount)> images;
        for (size_t i = 0; i < images.size(); ++i) {
            images[i] = m_images[i].Image();
        }
        m_looks = MakeButtonLooks(images, m_caption);
        m_prepared = true;
    }
    return m_looks;
}

const QImage& CGdipButton::CurrentPicture() {
    const ButtonLooks& looks = Looks();
    // Grey overrides everything, then comes the third set, which has no hover or pressed look.
    if (m_grey) {
        return looks.grey;
    }
    if (m_set == 2) {
        return looks.third;
    }
    const bool alternate = m_set == 1;
    // Pressed wins over hover; without EnableHoverPressLooks, only the normal pictures are shown.
    if (isDown() && m_hoverPressLooks) {
        return alternate ? looks.alternatePressed : looks.standardPressed;
    }
    if (m_hovering && m_hoverPressLooks) {
        return alternate ? looks.alternateHover : looks.standardHover;
    }
    return alternate ? looks.alternateNormal : looks.standardNormal;
}

void CGdipButton::Redraw() {
    update();
    // repaint paints at once instead of waiting for the event loop, so a state change is visible
    // before the caller goes on.
    repaint();
}

void CGdipButton::paintEvent(QPaintEvent* /*event*/) {
    const QImage& picture = CurrentPicture();
    if (picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
    if (hasFocus()) {
        DrawFocusMark(painter, rect());
    }
}

void DrawFocusMark(QPainter& painter, const QRect& area) {
    // Black dots on a white line: seen on the dark title bar and on the light body alike.
    const QRect mark = area.adjusted(1, 1, -2, -2);
    if (mark.width() < 2 || mark.height() < 2) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.drawRect(mark);
    QPen dots(Qt::black, 1, Qt::CustomDashLine);
    dots.setDashPattern({1, 1});  // every other pixel
    painter.setPen(dots);
    painter.drawRect(mark);
    painter.restore();
}

void CGdipButton::keyPressEvent(QKeyEvent* event) {
    // Enter on the focused button clicks it, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CGdipButton::mousePressEvent(QMouseEvent* event) {
    // A toggle button flips between sets 0 and 1 before the base handling, so the press already
    // shows the new set. Without an alternate image it stays at 0, and the third set is left
    // alone.
    if (m_toggle && m_set != 2) {
        m_set = m_set == 0 && HasImage(ButtonImage::eAlternate) ? 1 : 0;
    }
    QAbstractButton::mousePressEvent(event);
}

void CGdipButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Routing the double-click here makes the second press of a quick pair toggle and press like
    // the first.
    mousePressEvent(event);  // a double-click is a second press
}

void CGdipButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    // On entry, the balloon of the shown set appears if it has one; a timed balloon is passed 3
    // seconds, otherwise 0.
    if (m_set == 0 || m_set == 1) {
        const Balloon& balloon = m_balloons[static_cast<size_t>(m_set)];
        if (!balloon.text.empty()) {
            tavex::platform::ui::ShowBalloonTip(balloon.text, this, window(),
                                                balloon.timeOut ? 3 : 0);
        }
    }
    QAbstractButton::enterEvent(event);
}

void CGdipButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QSize CGdipButton::sizeHint() const {
    const QImage& standard = m_images[Index(ButtonImage::eStandard)].Image();
    return standard.isNull() ? QSize(16, 16) : standard.size();
}
