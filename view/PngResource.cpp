/*
 * Decodes pictures kept in the program's image resources into Qt images and pixmaps. An absent
 * resource, an empty one, or data that does not decode all give a null image. LoadPngResource is
 * the only path that asks the user anything and may end the program.
 */
#include "view/PngResource.h"

#include <cstdlib>

#include <QMessageBox>

#include "platform/ui/ModalAnswers.h"
#include "resources/images/ImageResources.h"

using tavex::resources::FindImageResource;
using tavex::resources::ImageKind;

namespace {

QImage Decode(ImageKind kind, int id) {
    // The resource is looked up by kind and id; fromData is given the "PNG" format for every kind.
    const auto* resource = FindImageResource(kind, id);
    if (resource == nullptr || resource->size == 0) {
        return {};
    }
    return QImage::fromData(resource->data, static_cast<int>(resource->size), "PNG");
}

}  // namespace

bool CGdiPlusBitmapResource::Load(int id) {
    // The old picture is replaced even when decoding fails, leaving nothing held.
    m_image = Decode(ImageKind::ePng, id);
    return !m_image.isNull();
}

namespace tavex::pathwick::view {

const wchar_t* const kPngFailureText =
    L"ストリームの作成に失敗しました。\n画像を表示しないままプログラムを続行しますか？";
const wchar_t* const kApplicationTitle = L"Skyvane";

std::unique_ptr<QImage> LoadPngResource(QWidget* window, int id) {
    QImage image = Decode(ImageKind::ePng, id);
    if (!image.isNull()) {
        return std::make_unique<QImage>(std::move(image));
    }
    const int answer =
        platform::ui::CMessageBox::Show(window, kPngFailureText, kApplicationTitle,
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning);
    if (answer != QMessageBox::Yes) {
        // std::_Exit ends the process without running atexit handlers or static destructors.
        std::_Exit(1);  // at once, as the user asked
    }
    return nullptr;
}

QPixmap LoadBitmapResource(int id) {
    // A missing bitmap gives a null pixmap, and nothing is shown to the user.
    return QPixmap::fromImage(Decode(ImageKind::eBitmap, id));
}

QPixmap LoadApplicationIcon() {
    return QPixmap::fromImage(Decode(ImageKind::eIcon, 128));
}

}  // namespace tavex::pathwick::view
