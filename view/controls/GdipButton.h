#pragma once

#include <array>
#include <string>

#include <QAbstractButton>
#include <QImage>
#include <QRgb>

#include "platform/ui/DrawnDialog.h"
#include "view/PngResource.h"

class QPainter;

// The images of a picture button by slot.
enum class ButtonImage {
    eStandard,
    eStandardPressed,
    eStandardHover,
    eAlternate,
    eAlternatePressed,
    eAlternateHover,
    eThird,
    eCount
};

// The finished pictures of a button, made once from its images and caption.
struct ButtonLooks {
    QImage standardNormal, standardPressed, standardHover, grey;
    QImage alternateNormal, alternatePressed, alternateHover;
    QImage third;
};

struct ButtonCaption {
    bool present = false;
    QString text;
    int alignment = 1;  // 0 top, 1 middle, 2 bottom
    QString fontName;
    int fontSize = 9;  // points
    QRgb standardColour = 0xFF000000;
    QRgb alternateColour = 0xFF000000;
};

// The brightening for hover (each of red, green and blue to 1.05 x value + 0.05) and the
// grey of the disabled look (0.3 red + 0.59 green + 0.11 blue), alpha kept.
QImage BrightenedImage(const QImage& image);
QImage GreyImage(const QImage& image);
// Every look of a button from its images (null images are missing slots).
ButtonLooks MakeButtonLooks(const std::array<QImage, static_cast<int>(ButtonImage::eCount)>& images,
                            const ButtonCaption& caption);

// The focus mark of a drawn control: a dotted rectangle just inside its edge.
void DrawFocusMark(QPainter& painter, const QRect& area);

// A button drawn from PNG pictures: standard and alternate sets with hover and pressed
// looks (made up when their images are missing), a third picture, a grey disabled look, a
// caption, a tooltip and balloon texts. As a Tab stop it shows a focus mark while it has
// the focus, and Space or Enter on it clicks it.
class CGdipButton : public QAbstractButton, public tavex::platform::ui::IScalableImages {
public:
    explicit CGdipButton(QWidget* parent = nullptr);

    // Loads a slot's image from the program's PNG pictures; false when it is missing.
    bool LoadImage(ButtonImage slot, int id);
    void SetImage(ButtonImage slot, QImage image);
    bool HasImage(ButtonImage slot) const;

    void SetCaption(const std::wstring& text, int alignment, const std::wstring& fontName,
                    int fontSize, QRgb colour, bool standardSet);
    // The balloon shown under the mouse in the standard (set 0) or alternate set (1).
    void SetBalloonText(int set, const std::wstring& text, bool timeOut);
    void SetToolTipText(const std::wstring& text);
    void SetRescaleBackground(QRgb colour) { m_background = colour; }

    // Looks: hover and press looks on or off, the grey look, toggle mode.
    void EnableHoverPressLooks(bool enable);
    void SetGreyLook(bool grey);
    void SetToggleMode(bool toggle) { m_toggle = toggle; }
    // Makes the button a stop of its window's Tab order (it takes no focus otherwise).
    void SetTabStop();

    // Shows the standard set (always) or the alternate set (only when it has an image), or
    // the third picture (only when present); each redraws at once.
    void ShowStandardSet();
    void ShowAlternateSet();
    void ShowThirdSet();
    int ImageSet() const { return m_set; }

    void RescaleImages(double factor) override;

    // The looks, made on first use and never again.
    const ButtonLooks& Looks();
    // The picture drawn now.
    const QImage& CurrentPicture();
    bool IsHovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QSize sizeHint() const override;

private:
    struct Balloon {
        std::wstring text;
        bool timeOut = false;
    };

    void Redraw();

    std::array<CGdiPlusBitmapResource, static_cast<int>(ButtonImage::eCount)> m_images;
    ButtonCaption m_caption;
    std::array<Balloon, 2> m_balloons;
    QRgb m_background = tavex::platform::ui::kButtonBackground;
    ButtonLooks m_looks;
    bool m_prepared = false;
    bool m_hoverPressLooks = true;
    bool m_grey = false;
    bool m_toggle = false;
    bool m_hovering = false;
    int m_set = 0;
};
