/*
 * Draws the program's artwork with QPainter. DrawSlides paints a fanned stack of three slides,
 * used by both the logo and the icon. The logo is painted on a solid magenta background with
 * antialiasing off for shapes and text, so every pixel is either magenta or a drawn colour;
 * LogoPixmap then masks by that colour. The icon draws the stack antialiased on a transparent
 * pixmap at several sizes.
 */
#include "slidepress/app/Artwork.h"

#include <QBitmap>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace slidepress::app {

namespace {

const QColor kMagenta(255, 0, 255);
const QColor kBlue(29, 78, 137);
const QColor kOrange(232, 122, 36);

// Three slides fanned out, the front one with a picture on it, in a square of side size.
void DrawSlides(QPainter& painter, const QRectF& box) {
    // For a box of 36: w = 25.92 and h = 19.44. The back slide sits at (8.64, 2.88) and the front
    // at (0, 11.52), so the stack reaches 34.56 across and 30.96 down, inside the box.
    const qreal w = box.width() * 0.72;
    const qreal h = w * 0.75;
    // Back to front (i = 2 down to 0), so the front slide, the only one with the picture, is
    // painted last and overlaps the others.
    for (int i = 2; i >= 0; --i) {
        const QRectF slide(box.left() + i * box.width() * 0.12,
                           box.top() + box.height() * 0.08 + (2 - i) * box.height() * 0.12, w, h);
        // Pen width scales with the box but never falls below one pixel: 36 gives 1.125, 16 gives
        // 1.
        painter.setPen(QPen(kBlue, std::max<qreal>(1.0, box.width() / 32)));
        painter.setBrush(i == 0 ? QColor(255, 255, 255) : QColor(210, 224, 242));
        painter.drawRect(slide);
        if (i == 0) {
            const QRectF inner = slide.adjusted(w * 0.12, h * 0.18, -w * 0.12, -h * 0.18);
            QPainterPath hill;
            hill.moveTo(inner.bottomLeft());
            hill.lineTo(inner.left() + inner.width() * 0.35, inner.top() + inner.height() * 0.3);
            hill.lineTo(inner.left() + inner.width() * 0.6, inner.bottom() - inner.height() * 0.3);
            hill.lineTo(inner.left() + inner.width() * 0.75, inner.top() + inner.height() * 0.5);
            hill.lineTo(inner.bottomRight());
            hill.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(kOrange);
            painter.drawPath(hill);
        }
    }
}

}  // namespace

QImage LogoBitmap() {
    // 232 by 40: the slides fill a 36-pixel square at (2, 2), and the name takes the remaining
    // width from x = 46.
    QImage image(232, 40, QImage::Format_RGB32);
    image.fill(kMagenta);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);  // keep the magenta edge clean
    DrawSlides(painter, QRectF(2, 2, 36, 36));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);  // no edge blended with the magenta
    painter.setFont(font);
    painter.setPen(kBlue);
    painter.drawText(QRectF(46, 0, 186, 40), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Slidepress"));
    return image;
}

QPixmap LogoPixmap() {
    const QImage bitmap = LogoBitmap();
    QPixmap pixmap = QPixmap::fromImage(bitmap);
    pixmap.setMask(QBitmap::fromImage(bitmap.createMaskFromColor(kMagenta.rgb(), Qt::MaskInColor)));
    return pixmap;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        DrawSlides(painter, QRectF(0, 0, size, size));
        // The painter is ended before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace slidepress::app
