#pragma once
// The application icon and the logo, drawn by the program itself.

#include <QIcon>
#include <QPixmap>

namespace slidepress::app {

// The logo picture: a stack of slides and the product name, on magenta (255, 0, 255) that
// counts as transparent.
QImage LogoBitmap();
// The logo with its magenta made transparent.
QPixmap LogoPixmap();
QIcon ApplicationIcon();

}  // namespace slidepress::app
