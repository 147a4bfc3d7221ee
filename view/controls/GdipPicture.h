#pragma once

#include <array>
#include <string>

#include <QImage>
#include <QRgb>
#include <QWidget>

#include "platform/ui/DrawnDialog.h"

namespace tavex::pathwick::view {

// A picture that shows one of six state images (0 always; 1 to 5 when set), with a tooltip
// and a balloon text per state shown under the mouse.
class CGdipPicture : public QWidget, public tavex::platform::ui::IScalableImages {
public:
    static constexpr int kStates = 6;

    explicit CGdipPicture(QWidget* parent = nullptr);

    // Loads a state's image from the program's PNG pictures (the failure box when missing).
    bool LoadStateImage(int state, int id);
    void SetStateImage(int state, QImage image);
    // Shows a state's image; a state above 0 without an image changes nothing.
    void ShowState(int state);
    int State() const { return m_state; }
    const QImage& CurrentImage() const { return m_images[static_cast<size_t>(m_state)]; }

    void SetBalloon(int state, const std::wstring& text, bool timeOut);
    void SetToolTipText(const std::wstring& text);
    void SetRescaleBackground(QRgb colour) { m_background = colour; }
    void RescaleImages(double factor) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Balloon {
        std::wstring text;
        bool timeOut = false;
    };
    std::array<QImage, kStates> m_images;
    std::array<Balloon, kStates> m_balloons;
    QRgb m_background = tavex::platform::ui::kButtonBackground;
    bool m_hovering = false;
    int m_state = 0;
};

}  // namespace tavex::pathwick::view
