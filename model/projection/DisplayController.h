#pragma once
// Prepares the display for a projection (size at least the target's, at most 16 bits per
// pixel, desktop composition off) and puts it back afterwards.

#include <memory>
#include <vector>

#include "common/Projector.h"
#include "common/Result.h"
#include "platform/x11/DisplayModes.h"

namespace tavex::pathwick::model {

using tavex::pathwick::common::CResult;
using tavex::pathwick::common::DisplayResolution;

class CDisplayController {
public:
    // On the X display of $DISPLAY.
    CDisplayController();
    // On the given modes (not owned; must outlive the controller).
    explicit CDisplayController(platform::x11::IDisplayModes& modes);
    CDisplayController(const CDisplayController&) = delete;
    CDisplayController& operator=(const CDisplayController&) = delete;

    bool ChangeSystemCapability(const DisplayResolution& target, CResult& result);
    bool RestoreSystemCapability(CResult& result);

    void LoadSystemResolutions();
    bool GetCurrentCapability(DisplayResolution& mode, CResult& result);
    bool BackupCurrentCapability(CResult& result);
    bool ChangeCapability(const DisplayResolution& mode, CResult& result);
    // Desktop composition: the X desktop grabbed here has none to switch, so it reads as off.
    bool SetAeroOff(CResult& result);
    bool RestoreAeroSetting(CResult& result);

    const std::vector<DisplayResolution>& GetSystemResolutions() const { return m_Resolutions; }
    const DisplayResolution& GetBackup() const { return m_Backup; }

private:
    bool HasMode(std::uint32_t width, std::uint32_t height, std::uint32_t bits) const;
    bool HasSize(std::uint32_t width, std::uint32_t height) const;
    void ClearBackup();

    std::unique_ptr<platform::x11::IDisplayModes> m_ownModes;
    platform::x11::IDisplayModes& m_modes;
    std::vector<DisplayResolution> m_Resolutions;
    DisplayResolution m_Backup;
    bool m_bAeroDisabled = false;
};

}  // namespace tavex::pathwick::model
