// Draws every picture Skyvane shows (dialog backgrounds, button and state images, the
// application icon and the progress animation) and writes them as files plus one C++ source
// that holds their bytes. The same program always writes the same bytes. Given an icon folder,
// it also draws the menu icon at each size of the icon theme, as
// <icon folder>/hicolor/<n>x<n>/apps/skyvane.png.
//
//   skv_imagegen <output folder> [<icon folder>]
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/GifFile.h"

namespace {

enum class Kind { ePng, eGif, eBitmap, eIcon };

struct Picture {
    Kind kind;
    int id;
    int width;
    int height;
    std::function<void(QPainter&, int, int)> draw;  // not used for the animation
};

const QColor kHeadBand(0x3C, 0x4E, 0x63);
const QColor kHeadBandLight(0x5A, 0x70, 0x88);
const QColor kBody(0xF2, 0xF1, 0xF0);
const QColor kBodyLow(0xE2, 0xE3, 0xE5);
const QColor kAccent(0x2F, 0x7F, 0xC8);

// A dialog background: a heading band, a light body and a darker strip for the buttons.
std::function<void(QPainter&, int, int)> Background(int buttonStrip) {
    return [buttonStrip](QPainter& p, int w, int h) {
        QLinearGradient body(0, 0, 0, h);
        body.setColorAt(0, kBody);
        body.setColorAt(1, kBodyLow);
        p.fillRect(0, 0, w, h, body);
        QLinearGradient band(0, 0, 0, 24);
        band.setColorAt(0, kHeadBandLight);
        band.setColorAt(1, kHeadBand);
        p.fillRect(0, 0, w, 24, band);
        p.fillRect(0, 24, w, 2, kAccent);
        if (buttonStrip > 0) {
            p.fillRect(0, h - buttonStrip, w, buttonStrip, QColor(0xD8, 0xDA, 0xDD));
            p.fillRect(0, h - buttonStrip, w, 1, QColor(0xC4, 0xC6, 0xCA));
        }
    };
}

// A rounded button face of one base colour: lighter above, darker below.
std::function<void(QPainter&, int, int)> ButtonFace(QColor base) {
    return [base](QPainter& p, int w, int h) {
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient face(0, 0, 0, h);
        face.setColorAt(0, base.lighter(125));
        face.setColorAt(0.5, base);
        face.setColorAt(1, base.darker(120));
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), 4, 4);
        p.fillPath(path, face);
        p.setPen(base.darker(160));
        p.drawPath(path);
    };
}

std::function<void(QPainter&, int, int)> Then(std::function<void(QPainter&, int, int)> first,
                                              std::function<void(QPainter&, int, int)> second) {
    return [first, second](QPainter& p, int w, int h) {
        first(p, w, h);
        second(p, w, h);
    };
}

std::function<void(QPainter&, int, int)> Arrow(bool up, QColor colour) {
    return [up, colour](QPainter& p, int w, int h) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const double cx = w / 2.0;
        const double cy = h / 2.0;
        if (up) {
            path.moveTo(cx - 5, cy + 2.5);
            path.lineTo(cx, cy - 2.5);
            path.lineTo(cx + 5, cy + 2.5);
        } else {
            path.moveTo(cx - 5, cy - 2.5);
            path.lineTo(cx, cy + 2.5);
            path.lineTo(cx + 5, cy - 2.5);
        }
        p.setPen(QPen(colour, 2));
        p.drawPath(path);
    };
}

std::function<void(QPainter&, int, int)> Switch(bool on, bool hover) {
    return [on, hover](QPainter& p, int w, int h) {
        p.setRenderHint(QPainter::Antialiasing);
        QColor track = on ? kAccent : QColor(0xA8, 0xAB, 0xB0);
        if (hover) {
            track = track.lighter(115);
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), h / 2.0, h / 2.0);
        p.fillPath(path, track);
        const double knob = h - 4.0;
        const double x = on ? w - knob - 2.0 : 2.0;
        p.setBrush(Qt::white);
        p.setPen(QColor(0x70, 0x70, 0x70));
        p.drawEllipse(QRectF(x, 2.0, knob, knob));
    };
}

std::function<void(QPainter&, int, int)> Glyph(char what, QColor colour) {
    return [what, colour](QPainter& p, int w, int h) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.6));
        p.setBrush(Qt::NoBrush);
        switch (what) {
            case 'x':
                p.drawLine(QPointF(4, 4), QPointF(w - 4, h - 4));
                p.drawLine(QPointF(w - 4, 4), QPointF(4, h - 4));
                break;
            case 'b':
                p.drawRect(QRectF(3.5, 3.5, w - 7.0, h - 7.0));
                break;
            case '_':
                p.drawLine(QPointF(4, h - 4.5), QPointF(w - 4, h - 4.5));
                break;
            case '=':  // pause
                p.fillRect(QRectF(w / 2.0 - 6, h / 2.0 - 7, 4, 14), colour);
                p.fillRect(QRectF(w / 2.0 + 2, h / 2.0 - 7, 4, 14), colour);
                break;
            case '>': {  // resume
                QPainterPath path;
                path.moveTo(w / 2.0 - 5, h / 2.0 - 7);
                path.lineTo(w / 2.0 + 7, h / 2.0);
                path.lineTo(w / 2.0 - 5, h / 2.0 + 7);
                path.closeSubpath();
                p.fillPath(path, colour);
                break;
            }
            case '.':  // waiting
                for (int i = -1; i <= 1; ++i) {
                    p.setBrush(colour);
                    p.drawEllipse(QPointF(w / 2.0 + i * 9, h / 2.0), 2.5, 2.5);
                }
                break;
            default:
                break;
        }
    };
}

std::function<void(QPainter&, int, int)> SmallButton(QColor base, char glyph) {
    return Then(
        [base](QPainter& p, int w, int h) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(base);
            p.setPen(base.darker(140));
            p.drawRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), 2, 2);
        },
        Glyph(glyph, Qt::white));
}

void Icon(QPainter& p, int w, int h) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, h);
    face.setColorAt(0, kAccent.lighter(130));
    face.setColorAt(1, kAccent.darker(130));
    p.setBrush(face);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, w - 2.0, h - 2.0), w / 6.0, h / 6.0);
    // a projector's beam: a lens and a widening light
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(w * 0.3, h * 0.55), w * 0.14, w * 0.14);
    QPainterPath beam;
    beam.moveTo(w * 0.42, h * 0.48);
    beam.lineTo(w * 0.88, h * 0.25);
    beam.lineTo(w * 0.88, h * 0.85);
    beam.lineTo(w * 0.42, h * 0.62);
    beam.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawPath(beam);
}

void Banner(QPainter& p, int w, int h) {
    QLinearGradient band(0, 0, w, 0);
    // Dark enough on the left for the about box's white product name.
    band.setColorAt(0, QColor(0x3A, 0x55, 0x74));
    band.setColorAt(1, QColor(0x9C, 0xB8, 0xD4));
    p.fillRect(0, 0, w, h, band);
    p.save();
    p.translate(w - 64, 4);
    Icon(p, 48, 48);
    p.restore();
    p.fillRect(0, h - 3, w, 3, kAccent);
}

void Settings(QPainter& p, int w, int h) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(w / 2.0, h / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x55, 0x5E, 0x68));
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 45.0);
        p.drawRect(QRectF(-2.5, -w / 2.0 + 1, 5, 6));
        p.restore();
    }
    p.drawEllipse(c, w * 0.32, h * 0.32);
    p.setBrush(kBody);
    p.drawEllipse(c, w * 0.13, h * 0.13);
}

void Dot(QPainter& p, int w, int h, bool filled) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kAccent, 1.5));
    p.setBrush(filled ? kAccent : Qt::transparent);
    p.drawEllipse(QRectF(2.5, 2.5, w - 5.0, h - 5.0));
}

// The main view's pictures.
std::function<void(QPainter&, int, int)> MenuLines(QColor base) {
    return Then(SmallButton(base, ' '), [](QPainter& p, int w, int h) {
        p.setPen(QPen(Qt::white, 1.4));
        for (int i = -1; i <= 1; ++i) {
            p.drawLine(QPointF(4, h / 2.0 + i * 3.5), QPointF(w - 4, h / 2.0 + i * 3.5));
        }
    });
}

std::function<void(QPainter&, int, int)> Circle(QColor fill, QColor ring, char mark) {
    return [fill, ring, mark](QPainter& p, int w, int h) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(fill);
        p.setPen(QPen(ring, 1.2));
        p.drawEllipse(QRectF(1.5, 1.5, w - 3.0, h - 3.0));
        p.setPen(QPen(Qt::white, 2));
        if (mark == 'x') {
            p.drawLine(QPointF(w * 0.33, h * 0.33), QPointF(w * 0.67, h * 0.67));
            p.drawLine(QPointF(w * 0.67, h * 0.33), QPointF(w * 0.33, h * 0.67));
        } else if (mark == '!') {
            p.drawLine(QPointF(w / 2.0, h * 0.25), QPointF(w / 2.0, h * 0.58));
            p.drawPoint(QPointF(w / 2.0, h * 0.75));
        } else if (mark == 'i') {  // infrastructure: three rising bars
            for (int i = 0; i < 3; ++i) {
                const double x = w * (0.32 + i * 0.18);
                p.drawLine(QPointF(x, h * 0.7), QPointF(x, h * (0.55 - i * 0.12)));
            }
        } else if (mark == 'a') {  // ad hoc: two linked dots
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(w * 0.33, h * 0.5), 2.2, 2.2);
            p.drawEllipse(QPointF(w * 0.67, h * 0.5), 2.2, 2.2);
            p.drawLine(QPointF(w * 0.38, h * 0.5), QPointF(w * 0.62, h * 0.5));
        } else if (mark == '+') {
            p.drawLine(QPointF(w / 2.0, h * 0.3), QPointF(w / 2.0, h * 0.7));
            p.drawLine(QPointF(w * 0.3, h / 2.0), QPointF(w * 0.7, h / 2.0));
        }
    };
}

std::function<void(QPainter&, int, int)> SlotRow(QColor fill, QColor edge) {
    return [fill, edge](QPainter& p, int w, int h) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(fill);
        p.setPen(QPen(edge, 1));
        p.drawRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), 6, 6);
    };
}

std::function<void(QPainter&, int, int)> Refresh(QColor base) {
    return Then(ButtonFace(base), [](QPainter& p, int w, int h) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x30, 0x40, 0x50), 1.8));
        const QRectF arc(w * 0.25, h * 0.25, w * 0.5, h * 0.5);
        p.drawArc(arc, 60 * 16, 280 * 16);
        p.setBrush(QColor(0x30, 0x40, 0x50));
        QPainterPath head;
        head.moveTo(w * 0.62, h * 0.14);
        head.lineTo(w * 0.80, h * 0.30);
        head.lineTo(w * 0.58, h * 0.36);
        head.closeSubpath();
        p.fillPath(head, QColor(0x30, 0x40, 0x50));
    });
}

std::function<void(QPainter&, int, int)> CheckBox(bool on) {
    return [on](QPainter& p, int w, int h) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0x70, 0x78, 0x80), 1));
        p.drawRoundedRect(QRectF(1.5, 1.5, w - 3.0, h - 3.0), 2, 2);
        if (on) {
            p.setPen(QPen(kAccent, 2));
            p.drawLine(QPointF(w * 0.25, h * 0.5), QPointF(w * 0.45, h * 0.72));
            p.drawLine(QPointF(w * 0.45, h * 0.72), QPointF(w * 0.78, h * 0.28));
        }
    };
}

std::vector<Picture> Catalogue() {
    const QColor ok(0x8F, 0xB8, 0xE0);
    const QColor cancel(0xC8, 0xCB, 0xCF);
    const QColor smallButton(0x53, 0x54, 0x55);
    const QColor pauseFace(0xE4, 0xE6, 0xE9);
    using K = Kind;
    return {
        // dialog backgrounds (width x height at 96 dpi)
        {K::eBitmap, 213, 400, 248, Background(40)},  // main view, simple layout
        {K::eBitmap, 214, 720, 392, Background(40)},  // main view, advanced layout
        {K::eBitmap, 217, 380, 400, Background(36)},  // settings, expanded
        {K::eBitmap, 218, 380, 220, Background(36)},  // settings, collapsed
        {K::eBitmap, 242, 78, 62, Background(0)},     // tool window
        {K::eBitmap, 282, 354, 186, Background(34)},  // progress dialogs, about
        {K::eBitmap, 307, 540, 192, Background(38)},  // select projector
        {K::eBitmap, 331, 466, 250, Background(34)},  // error message
        {K::eBitmap, 336, 318, 140, Background(34)},  // exit confirmation
        // OK / Cancel: standard, hover, pressed
        {K::ePng, 390, 105, 20, ButtonFace(ok)},
        {K::ePng, 391, 105, 20, ButtonFace(cancel)},
        {K::ePng, 389, 105, 20, ButtonFace(ok.lighter(112))},
        {K::ePng, 388, 105, 20, ButtonFace(ok.darker(115))},
        // advanced toggle: standard, alternate (shown), pressed, alternate pressed
        {K::ePng, 225, 18, 18, Then(ButtonFace(cancel), Arrow(false, Qt::black))},
        {K::ePng, 226, 18, 18, Then(ButtonFace(cancel), Arrow(true, Qt::black))},
        {K::ePng, 227, 18, 18, Then(ButtonFace(cancel.darker(115)), Arrow(false, Qt::black))},
        {K::ePng, 228, 18, 18, Then(ButtonFace(cancel.darker(115)), Arrow(true, Qt::black))},
        // settings rows: in use, empty
        {K::ePng, 236, 16, 16, [](QPainter& p, int w, int h) { Dot(p, w, h, true); }},
        {K::ePng, 237, 16, 16, [](QPainter& p, int w, int h) { Dot(p, w, h, false); }},
        {K::ePng, 327, 32, 32, Settings},
        // switches: off, off hover, on, on hover
        {K::ePng, 371, 40, 18, Switch(false, false)},
        {K::ePng, 372, 40, 18, Switch(false, true)},
        {K::ePng, 373, 40, 18, Switch(true, false)},
        {K::ePng, 370, 40, 18, Switch(true, true)},
        // tool window: pause/resume button and the three small buttons
        {K::ePng, 386, 68, 28, Then(ButtonFace(pauseFace), Glyph('=', kHeadBand))},
        {K::ePng, 382, 68, 28, Then(ButtonFace(pauseFace.lighter(104)), Glyph('=', kAccent))},
        {K::ePng, 383, 68, 28, Then(ButtonFace(pauseFace.darker(110)), Glyph('.', kHeadBand))},
        {K::ePng, 384, 68, 28, Then(ButtonFace(pauseFace), Glyph('>', kHeadBand))},
        {K::ePng, 385, 68, 28, Then(ButtonFace(pauseFace.lighter(104)), Glyph('>', kAccent))},
        {K::ePng, 344, 15, 15, SmallButton(smallButton, 'x')},
        {K::ePng, 342, 15, 15, SmallButton(QColor(0xC0, 0x40, 0x40), 'x')},
        {K::ePng, 343, 15, 15, SmallButton(QColor(0x90, 0x30, 0x30), 'x')},
        {K::ePng, 353, 15, 15, SmallButton(smallButton, 'b')},
        {K::ePng, 351, 15, 15, SmallButton(smallButton.lighter(140), 'b')},
        {K::ePng, 352, 15, 15, SmallButton(smallButton.darker(130), 'b')},
        {K::ePng, 350, 15, 15, SmallButton(smallButton, '_')},
        {K::ePng, 348, 15, 15, SmallButton(smallButton.lighter(140), '_')},
        {K::ePng, 349, 15, 15, SmallButton(smallButton.darker(130), '_')},
        // about picture
        {K::ePng, 387, 352, 56, Banner},
        // main view: menu button
        {K::ePng, 600, 15, 15, MenuLines(smallButton)},
        {K::ePng, 601, 15, 15, MenuLines(smallButton.lighter(140))},
        {K::ePng, 602, 15, 15, MenuLines(smallButton.darker(130))},
        // main view: Projection (standard, hover, pressed; projecting: alternate set)
        {K::ePng, 610, 150, 40, ButtonFace(QColor(0xDC, 0xE3, 0xEA))},
        {K::ePng, 611, 150, 40, ButtonFace(QColor(0xE8, 0xEE, 0xF4))},
        {K::ePng, 612, 150, 40, ButtonFace(QColor(0xC4, 0xCD, 0xD6))},
        {K::ePng, 613, 150, 40, ButtonFace(QColor(0xC0, 0x4A, 0x3C))},
        {K::ePng, 614, 150, 40, ButtonFace(QColor(0xD0, 0x5A, 0x4C))},
        {K::ePng, 615, 150, 40, ButtonFace(QColor(0xA0, 0x3A, 0x2E))},
        // main view: connect mode (selected; the other: standard, hover, pressed)
        {K::ePng, 620, 144, 36, ButtonFace(ok)},
        {K::ePng, 621, 144, 36, ButtonFace(cancel)},
        {K::ePng, 622, 144, 36, ButtonFace(cancel.lighter(108))},
        {K::ePng, 623, 144, 36, ButtonFace(cancel.darker(112))},
        // main view: search again
        {K::ePng, 625, 24, 24, Refresh(cancel)},
        {K::ePng, 626, 24, 24, Refresh(cancel.lighter(108))},
        {K::ePng, 627, 24, 24, Refresh(cancel.darker(112))},
        // main view: IP range check box off, on
        {K::ePng, 630, 16, 16, CheckBox(false)},
        {K::ePng, 631, 16, 16, CheckBox(true)},
        // main view: settings
        {K::ePng, 635, 18, 18, Settings},
        // main view: section icons (mode, list, range, slots)
        {K::ePng, 640, 16, 16, Circle(kHeadBand, kHeadBand, 'i')},
        {K::ePng, 641, 16, 16, Circle(kHeadBand, kHeadBand, '+')},
        {K::ePng, 642, 16, 16, Circle(kHeadBand, kHeadBand, 'a')},
        {K::ePng, 643, 16, 16, Circle(kAccent, kAccent, '+')},
        // main view: slot rows (inactive, holds a projector, input row)
        {K::ePng, 650, 360, 44, SlotRow(QColor(0xE6, 0xE7, 0xE9), QColor(0xCC, 0xCE, 0xD2))},
        {K::ePng, 651, 360, 44, SlotRow(QColor(0xD5, 0xE6, 0xF9), QColor(0x8F, 0xB8, 0xE0))},
        {K::ePng, 652, 360, 44, SlotRow(Qt::white, kAccent)},
        // main view: slot badges (inactive, none, infrastructure, ad hoc, spare, result mark)
        {K::ePng, 655, 24, 24, Circle(QColor(0xD0, 0xD2, 0xD5), QColor(0xB0, 0xB3, 0xB8), ' ')},
        {K::ePng, 656, 24, 24, Circle(QColor(0xA8, 0xAB, 0xB0), QColor(0x88, 0x8B, 0x90), ' ')},
        {K::ePng, 657, 24, 24, Circle(kAccent, kAccent.darker(130), 'i')},
        {K::ePng, 658, 24, 24, Circle(QColor(0x3C, 0xA0, 0x5A), QColor(0x2A, 0x78, 0x42), 'a')},
        {K::ePng, 659, 24, 24, Circle(QColor(0xE0, 0xA0, 0x30), QColor(0xB0, 0x78, 0x20), '!')},
        {K::ePng, 660, 24, 24, Circle(QColor(0xD0, 0x40, 0x38), QColor(0xA0, 0x30, 0x2A), '!')},
        // main view: slot clear buttons
        {K::ePng, 665, 16, 16, Circle(QColor(0x98, 0x9B, 0xA0), QColor(0x80, 0x83, 0x88), 'x')},
        {K::ePng, 666, 16, 16, Circle(QColor(0xC0, 0x40, 0x40), QColor(0x90, 0x30, 0x30), 'x')},
        {K::ePng, 667, 16, 16, Circle(QColor(0x90, 0x30, 0x30), QColor(0x70, 0x20, 0x20), 'x')},
        // application icon
        {K::eIcon, 128, 32, 32, Icon},
    };
}

// The sizes the menu icon is drawn at for the desktop's icon theme.
constexpr int kThemeIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QByteArray Png(const Picture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        picture.draw(painter, picture.width, picture.height);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return bytes;
}

// The progress animation: 32 frames of 256 x 20, a run of blocks moving along a track,
// each frame 100 ms and left in place for the next (disposal 1).
QByteArray ProgressAnimation() {
    constexpr int kWidth = 256;
    constexpr int kHeight = 20;
    constexpr int kFrames = 32;
    std::vector<QRgb> palette = {qRgb(0xF0, 0xF1, 0xF2), qRgb(0xA8, 0xAB, 0xB0),
                                 qRgb(0xFF, 0xFF, 0xFF), qRgb(0xD6, 0xE6, 0xF5)};
    for (int i = 0; i < 4; ++i) {  // blue shades, dark to light
        palette.push_back(qRgb(0x2F + i * 0x20, 0x7F + i * 0x18, 0xC8 + i * 0x0C));
    }
    constexpr int kBlocks = 16;
    constexpr int kBlockWidth = kWidth / kBlocks;
    std::vector<tavex::platform::ui::GifWriterFrame> frames;
    for (int f = 0; f < kFrames; ++f) {
        tavex::platform::ui::GifWriterFrame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.delay = 10;
        frame.disposal = 1;
        frame.indices.assign(kWidth * kHeight, 0);
        const int head = f % kBlocks;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t index = 0;
                if (y == 2 || y == kHeight - 3 || x == 0 || x == kWidth - 1) {
                    index = (y >= 2 && y <= kHeight - 3) ? 1 : 0;
                } else if (y > 2 && y < kHeight - 3) {
                    const int block = x / kBlockWidth;
                    const int behind = (head - block + kBlocks) % kBlocks;
                    const bool gap = x % kBlockWidth == 0;
                    if (gap) {
                        index = 2;
                    } else if (behind < 4) {
                        index = static_cast<std::uint8_t>(4 + behind);
                    } else {
                        index = 3;
                    }
                }
                frame.indices[y * kWidth + x] = index;
            }
        }
        frames.push_back(std::move(frame));
    }
    return tavex::platform::ui::WriteGif(kWidth, kHeight, palette, frames, true);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(bytes) == bytes.size();
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::ePng:
            return "ePng";
        case Kind::eGif:
            return "eGif";
        case Kind::eBitmap:
            return "eBitmap";
        case Kind::eIcon:
            return "eIcon";
    }
    return "ePng";
}

const char* FilePrefix(Kind kind) {
    switch (kind) {
        case Kind::ePng:
            return "png";
        case Kind::eGif:
            return "gif";
        case Kind::eBitmap:
            return "bitmap";
        case Kind::eIcon:
            return "icon";
    }
    return "png";
}

// Draws the application icon afresh at every theme size (never a scaled picture).
bool WriteThemeIcons(const QString& folder) {
    for (const int size : kThemeIconSizes) {
        const QString sizeFolder = QString("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        QDir().mkpath(sizeFolder);
        if (!WriteFile(sizeFolder + "/skyvane.png", Png({Kind::eIcon, 0, size, size, Icon}))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(sizeFolder));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: skv_imagegen <output folder> [<icon folder>]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    if (argc == 3 && !WriteThemeIcons(QString::fromLocal8Bit(argv[2]))) {
        return 1;
    }

    struct Written {
        Kind kind;
        int id;
        int width;
        int height;
        QByteArray bytes;
    };
    std::vector<Written> written;
    for (const Picture& picture : Catalogue()) {
        written.push_back({picture.kind, picture.id, picture.width, picture.height, Png(picture)});
    }
    written.push_back({Kind::eGif, 300, 256, 20, ProgressAnimation()});

    std::string source =
        "// Written by skv_imagegen; do not edit.\n#include "
        "\"resources/images/ImageResources.h\"\n\n"
        "namespace tavex::resources {\nnamespace {\n";
    std::string table;
    for (const Written& w : written) {
        const QString name = QString("%1_%2.%3")
                                 .arg(FilePrefix(w.kind))
                                 .arg(w.id)
                                 .arg(w.kind == Kind::eGif ? "gif" : "png");
        if (!WriteFile(folder + "/" + name, w.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        const std::string array = std::string("k") + FilePrefix(w.kind) + std::to_string(w.id);
        source += "const unsigned char " + array + "[] = {";
        for (qsizetype i = 0; i < w.bytes.size(); ++i) {
            if (i % 20 == 0) {
                source += "\n";
            }
            source += std::to_string(static_cast<unsigned char>(w.bytes[i])) + ",";
        }
        source += "\n};\n";
        table += std::string("    {ImageKind::") + KindName(w.kind) + ", " + std::to_string(w.id) +
                 ", " + std::to_string(w.width) + ", " + std::to_string(w.height) + ", " + array +
                 ", sizeof(" + array + ")},\n";
    }
    source += "const ImageResource kResources[] = {\n" + table + "};\n}  // namespace\n\n";
    source +=
        "const ImageResource* FindImageResource(ImageKind kind, int id) {\n"
        "    for (const ImageResource& resource : kResources) {\n"
        "        if (resource.kind == kind && resource.id == id) {\n"
        "            return &resource;\n        }\n    }\n    return nullptr;\n}\n\n"
        "std::span<const ImageResource> AllImageResources() {\n    return kResources;\n}\n\n"
        "}  // namespace tavex::resources\n";
    if (!WriteFile(folder + "/ImageData.cpp", QByteArray::fromStdString(source))) {
        std::fprintf(stderr, "cannot write ImageData.cpp\n");
        return 1;
    }
    return 0;
}
