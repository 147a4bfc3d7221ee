#pragma once
// The overlay blocker of this platform. Video overlays are composed into the framebuffer
// that the grabber reads, so there is no overlay hardware to occupy: the blocker reports
// that overlays are unsupported and no blocker is ever made.

#include <memory>

#include "model/projection/OverlaySystem.h"

namespace tavex::pathwick::model {

class COverlayBlocker : public IOverlayBlocker {
public:
    // A blocker whose set-up succeeded, or null.
    static std::unique_ptr<COverlayBlocker> CreateObject();

    bool Initialize();
    bool InitDirectDraw();
    bool CreatePrimarySurface();
    bool AreOverlaysSupported() const;
    bool CreateOverlay() override;
    void HideOverlay() override;
};

class COverlayBlockerFactory : public IOverlayBlockerFactory {
public:
    std::unique_ptr<IOverlayBlocker> CreateObject() override;
};

}  // namespace tavex::pathwick::model
