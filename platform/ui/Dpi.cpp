/*
 * Measures the screen's logical DPI lazily and scales 96-dpi layout rectangles, windows and
 * pictures by the resulting factor. GetScreenDpi and GetDpiScaleFactor both go through Measure,
 * which fills a UI-thread cache from either a test reader or the primary screen. The test setters
 * reset that cache, so the next call measures again.
 */
#include "platform/ui/Dpi.h"

#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace tavex::platform::ui {

namespace {

constexpr int kStandardDpi = 96;

struct DpiCache {
    int dpi = 0;
    double factor = 0.0;
    bool measured = false;
    DpiReader reader;  // empty: the primary screen
};

DpiCache& Cache() {
    static DpiCache cache;  // UI thread only
    return cache;
}

double ReadPrimaryScreenDpi() {
    // primaryScreen needs a QGuiApplication; with none, or with only a QCoreApplication, the
    // reading is 0 and counts as unreadable.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    return screen != nullptr ? screen->logicalDotsPerInchX() : 0.0;
}

// Measures once; a screen that cannot be read counts as 96 dpi until a later call reads it,
// so that nothing is scaled to nothing.
void Measure() {
    DpiCache& cache = Cache();
    if (cache.measured) {
        return;
    }
    const double reading = cache.reader ? cache.reader() : ReadPrimaryScreenDpi();
    // Rounded to whole dots, so a reading of 143.6 becomes 144 and gives a factor of 1.5; NaN and
    // infinity become 0.
    const long dpi = std::isfinite(reading) ? std::lround(reading) : 0;
    // Anything up to 0 or above 9600 falls back to 96 and factor 1 without setting measured, so
    // the next call reads the screen again.
    if (dpi <= 0 || dpi > 100 * kStandardDpi) {
        cache.dpi = kStandardDpi;
        cache.factor = 1.0;
        return;
    }
    cache.dpi = static_cast<int>(dpi);
    cache.factor = cache.dpi / static_cast<double>(kStandardDpi);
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
    // A fixed DPI becomes a reader that returns it; 0 installs an empty reader, which stands for
    // the primary screen.
    SetScreenDpiReaderForTesting(dpi == 0 ? DpiReader() : DpiReader([dpi] { return dpi * 1.0; }));
}

void SetScreenDpiReaderForTesting(DpiReader reader) {
    Cache() = DpiCache{};
    Cache().reader = std::move(reader);
}

int ScaleLength(int value, double factor) {
    // Truncation, not rounding: 7 at 1.5 gives 10, and -7 gives -10.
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
    // The canvas is filled first, so the stretched image is drawn over the background colour or
    // over transparent pixels.
    scaled.fill(background ? *background : QColor(Qt::transparent));
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(scaled.rect(), image);
    painter.end();
    return scaled;
}

}  // namespace tavex::platform::ui
