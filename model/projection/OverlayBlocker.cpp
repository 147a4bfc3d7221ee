/*
 * AreOverlaysSupported is false, so Initialize fails and both CreateObject functions always return
 * null; the surface and overlay steps do nothing.
 */
#include "model/projection/OverlayBlocker.h"

namespace tavex::pathwick::model {

std::unique_ptr<COverlayBlocker> COverlayBlocker::CreateObject() {
    auto blocker = std::make_unique<COverlayBlocker>();
    if (!blocker->Initialize()) {
        return nullptr;
    }
    return blocker;
}

bool COverlayBlocker::Initialize() {
    return InitDirectDraw() && AreOverlaysSupported();
}

bool COverlayBlocker::InitDirectDraw() {
    return CreatePrimarySurface();
}

bool COverlayBlocker::CreatePrimarySurface() {
    return true;
}

// This false result is what makes every CreateObject yield null.
bool COverlayBlocker::AreOverlaysSupported() const {
    return false;
}

bool COverlayBlocker::CreateOverlay() {
    return false;
}

void COverlayBlocker::HideOverlay() {}

std::unique_ptr<IOverlayBlocker> COverlayBlockerFactory::CreateObject() {
    return COverlayBlocker::CreateObject();
}

}  // namespace tavex::pathwick::model
