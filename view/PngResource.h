#pragma once

#include <memory>

#include <QImage>
#include <QPixmap>

class QWidget;

// A picture held by an object (null when nothing is loaded).
class CGdiPlusBitmap {
public:
    virtual ~CGdiPlusBitmap() = default;
    const QImage& Image() const { return m_image; }
    bool IsLoaded() const { return !m_image.isNull(); }

protected:
    QImage m_image;
};

// A picture loaded from the program's PNG pictures by id.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
public:
    // Frees what it held, then loads the picture; false (and nothing held) when there is
    // no such picture or it does not decode.
    bool Load(int id);
    // Sets a picture directly (after rescaling, or in tests).
    void Set(QImage image) { m_image = std::move(image); }
    void Reset() { m_image = QImage(); }
};

namespace tavex::pathwick::view {

// The PNG picture with that id. When it cannot be had, asks the user (owned by the window)
// whether to go on without it: Yes gives a null picture, No ends the program with code 1.
std::unique_ptr<QImage> LoadPngResource(QWidget* window, int id);

// A dialog background by its bitmap id (null when missing).
QPixmap LoadBitmapResource(int id);
// The application icon (id 128).
QPixmap LoadApplicationIcon();

// The texts of the box that LoadPngResource shows.
extern const wchar_t* const kPngFailureText;
extern const wchar_t* const kApplicationTitle;

}  // namespace tavex::pathwick::view
