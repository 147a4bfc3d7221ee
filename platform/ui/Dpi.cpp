#include "platform/ui/Dpi.h"

#include <cmath>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace tavex::platform::ui {

namespace {

struct DpiCache {
    int dpi = 0;
    double factor = 0.0;
    bool measured = false;
    int forced = 0;
};

DpiCache& Cache() {
    static DpiCache cache;  // UI thread only
    return cache;
}

void Measure() {
    DpiCache& cache = Cache();
    if (cache.measured) {
        return;
    }
    int dpi = cache.forced;
    if (dpi == 0) {
        const QScreen* screen =
            qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                ? QGuiApplication::primaryScreen()
                : nullptr;
        if (screen == nullptr) {
            return;
        }
        dpi = static_cast<int>(std::lround(screen->logicalDotsPerInchX()));
    }
    cache.dpi = dpi;
    cache.factor = dpi / 96.0;
    cache.measured = true;
}

}  // namespace

int GetScreenDpi() {
    Measure();
    return Cache().dpi;
}

double GetDpiScaleFactor() {
    Measure();
    return Cache().factor;
}

void SetScreenDpiForTesting(int dpi) {
    Cache() = DpiCache{};
    Cache().forced = dpi;
}

int ScaleLength(int value, double factor) {
    return static_cast<int>(value * factor);
}

void MoveWindow(const LayoutRect& rect, QWidget* window) {
    if (window != nullptr) {
        window->setGeometry(rect.x, rect.y, rect.w, rect.h);
        window->update();
    }
}

void ScaleAndMoveWindow(LayoutRect& rect, QWidget* window, double factor) {
    rect = {ScaleLength(rect.x, factor), ScaleLength(rect.y, factor), ScaleLength(rect.w, factor),
            ScaleLength(rect.h, factor)};
    MoveWindow(rect, window);
}

QPixmap ScaleBitmap(double factor, const QPixmap& bitmap) {
    return bitmap.scaled(ScaleLength(bitmap.width(), factor), ScaleLength(bitmap.height(), factor),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage ScaleImage(const QImage& image, std::optional<QColor> background, double factor) {
    QImage scaled(ScaleLength(image.width(), factor), ScaleLength(image.height(), factor),
                  QImage::Format_ARGB32_Premultiplied);
    scaled.fill(background ? *background : QColor(Qt::transparent));
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(scaled.rect(), image);
    painter.end();
    return scaled;
}

}  // namespace tavex::platform::ui
