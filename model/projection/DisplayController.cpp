/*
 * Keeps the list of modes the X display offers, sorted largest first, and switches the display for
 * a projection and back. ChangeSystemCapability saves the current mode once into m_Backup. It then
 * raises the size to the target's and lowers the depth to 16 bits where the list has such a mode.
 * RestoreSystemCapability puts the saved mode back if it differs and clears the backup. Every mode
 * read and change goes through m_modes, and each failure adds kDisplayChangeCode to the caller's
 * result.
 */
#include "model/projection/DisplayController.h"

#include <algorithm>

#include "common/log/AppLog.h"

namespace tavex::pathwick::model {

namespace {

using enum tavex::common::LogLevel;

// Recorded in the caller's result on each failure to read or change the mode.
constexpr std::int32_t kDisplayChangeCode = 72;

// Name of the resolution table's row of that size, or empty.
std::string TableName(std::uint32_t width, std::uint32_t height) {
    // The first row of kDefaultResolutions with that exact size wins; bits per pixel are not
    // compared.
    for (const DisplayResolution& row : tavex::pathwick::common::kDefaultResolutions) {
        if (row.width == width && row.height == height) {
            return row.name;
        }
    }
    return {};
}

// Larger area first, then the wider, then more bits per pixel.
bool ComesBefore(const DisplayResolution& a, const DisplayResolution& b) {
    // Areas are taken in 64 bits so the product of two 32-bit sides cannot wrap; 1920x1080
    // (2073600) thus comes before 1600x1200 (1920000).
    const std::uint64_t areaA = std::uint64_t{a.width} * a.height;
    const std::uint64_t areaB = std::uint64_t{b.width} * b.height;
    if (areaA != areaB) {
        return areaA > areaB;
    }
    if (a.width != b.width) {
        return a.width > b.width;
    }
    // Equal width and equal area mean equal height, so only the depth is left to order by.
    return a.bitsPerPixel > b.bitsPerPixel;
}

// Narrows values for the %d slots of the log formats.
int I(std::uint32_t value) {
    return static_cast<int>(value);
}

}  // namespace

CDisplayController::CDisplayController()
    : m_ownModes(platform::x11::CreateXRandRDisplayModes()), m_modes(*m_ownModes) {
    m_Backup.model = tavex::pathwick::common::kDefaultProjectorModel;
    LoadSystemResolutions();
}

// Nothing is owned here; m_ownModes stays empty.
CDisplayController::CDisplayController(platform::x11::IDisplayModes& modes) : m_modes(modes) {
    m_Backup.model = tavex::pathwick::common::kDefaultProjectorModel;
    LoadSystemResolutions();
}

void CDisplayController::LoadSystemResolutions() {
    std::vector<platform::x11::DisplayMode> modes;
    int error = 0;
    // The modes filled in are kept even when listing reports failure; the error is logged after
    // the loop.
    const bool listed = m_modes.ListModes(modes, error);
    for (const auto& mode : modes) {
        // Skipping modes already held keeps the list free of duplicates, also when this is called
        // again.
        if (HasMode(mode.width, mode.height, mode.bitsPerPixel)) {
            continue;
        }
        DisplayResolution entry;
        entry.name = TableName(mode.width, mode.height);
        entry.width = mode.width;
        entry.height = mode.height;
        entry.bitsPerPixel = mode.bitsPerPixel;
        m_Resolutions.push_back(entry);
        SKV_LOG(kLogTrace, L"System Support Resolution : %d x %d, %dbits.\n", I(mode.width),
                I(mode.height), I(mode.bitsPerPixel));
    }
    if (!listed) {
        SKV_LOG(kLogError, L"EnumDisplaySettings() failed. dwErr=%d\n", error);
    }
    // Sorted after each load so the largest mode comes first; the search in ChangeSystemCapability
    // relies on this order.
    std::stable_sort(m_Resolutions.begin(), m_Resolutions.end(), ComesBefore);
}

bool CDisplayController::HasMode(std::uint32_t width, std::uint32_t height,
                                 std::uint32_t bits) const {
    return std::any_of(m_Resolutions.begin(), m_Resolutions.end(), [&](const auto& r) {
        return r.width == width && r.height == height && r.bitsPerPixel == bits;
    });
}

bool CDisplayController::HasSize(std::uint32_t width, std::uint32_t height) const {
    return std::any_of(m_Resolutions.begin(), m_Resolutions.end(),
                       [&](const auto& r) { return r.width == width && r.height == height; });
}

// Fills only width, height and depth; the name and model of mode are left as they were.
bool CDisplayController::GetCurrentCapability(DisplayResolution& mode, CResult& result) {
    platform::x11::DisplayMode current;
    int error = 0;
    if (!m_modes.GetCurrentMode(current, error)) {
        result.AddWithText(kDisplayChangeCode, L"", nullptr);
        SKV_LOG(kLogError, L"EnumDisplaySettings() failed. err=%d\n", error);
        return false;
    }
    mode.width = current.width;
    mode.height = current.height;
    mode.bitsPerPixel = current.bitsPerPixel;
    return true;
}

bool CDisplayController::BackupCurrentCapability(CResult& result) {
    // A nonzero field marks a saved backup, so only the first call saves; later calls keep the
    // mode from before the first change.
    if (m_Backup.width != 0 || m_Backup.height != 0 || m_Backup.bitsPerPixel != 0) {
        SKV_LOG(kLogWarning,
                L"The resolution info os this system is already saved. (%d x %d, %dbits)\n",
                I(m_Backup.width), I(m_Backup.height), I(m_Backup.bitsPerPixel));
        return true;
    }
    if (!GetCurrentCapability(m_Backup, result)) {
        return false;
    }
    m_Backup.name = TableName(m_Backup.width, m_Backup.height);
    m_Backup.model = tavex::pathwick::common::kDefaultProjectorModel;
    return true;
}

bool CDisplayController::ChangeCapability(const DisplayResolution& mode, CResult& result) {
    // Rejected only when neither a depth nor a full size is given; {0,0,16} passes and changes the
    // depth only.
    if (mode.bitsPerPixel == 0 && (mode.width == 0 || mode.height == 0)) {
        result.AddWithText(kDisplayChangeCode, L"", nullptr);
        SKV_LOG(kLogError, L"The capability has no value.\n");
        return false;
    }
    platform::x11::DisplayMode request;
    request.bitsPerPixel = mode.bitsPerPixel;
    // A size is sent only when both sides are set; otherwise the request keeps its default size.
    if (mode.width != 0 && mode.height != 0) {
        request.width = mode.width;
        request.height = mode.height;
    }
    const int ret = m_modes.ChangeMode(request);
    if (ret != platform::x11::kDisplayChangeSuccessful) {
        result.AddWithText(kDisplayChangeCode, L"", nullptr);
        SKV_LOG(kLogError, L"ChangeDisplaySettings() failed. ret=%d\n", ret);
        return false;
    }
    return true;
}

bool CDisplayController::ChangeSystemCapability(const DisplayResolution& target, CResult& result) {
    // The backup is taken before any change, so a restore returns to the mode from before the
    // first projection.
    if (!SetAeroOff(result) || !BackupCurrentCapability(result)) {
        return false;
    }
    const DisplayResolution& saved = m_Backup;
    const bool larger = target.width > saved.width || target.height > saved.height;
    // Example: saved 1280x800 at 16 bits with a 1024x768 target leaves nothing to do.
    if (!larger && saved.bitsPerPixel <= 16) {
        return true;
    }
    DisplayResolution mode;
    if (larger) {
        mode.width = target.width;
        mode.height = target.height;
        mode.bitsPerPixel = target.bitsPerPixel;
        if (!HasSize(mode.width, mode.height)) {
            // The list runs largest first, so the first row with the target's width and a smaller
            // height is the tallest that fits; a missing 1920x1200 becomes, say, a listed
            // 1920x1080.
            auto lower = std::find_if(
                m_Resolutions.begin(), m_Resolutions.end(), [&](const DisplayResolution& r) {
                    return r.width == target.width && r.height < target.height;
                });
            if (lower != m_Resolutions.end()) {
                mode.height = lower->height;
            } else {
                SKV_LOG(kLogWarning, L"The Resolution is not supported.\n");
                // With no such row the size is dropped, and only the depth may still change below.
                mode = DisplayResolution();
            }
        }
    }
    // The depth drops to 16 only if the list has that size at 16 bits, using the new size if one
    // was set, else the saved one; saved 1280x800x32 with 1280x800x16 listed gives {0,0,16}.
    if (saved.bitsPerPixel > 16) {
        const bool sized = mode.width != 0 && mode.height != 0;
        if (HasMode(sized ? mode.width : saved.width, sized ? mode.height : saved.height, 16)) {
            mode.bitsPerPixel = 16;
        }
    }
    // An all-zero mode means nothing to change, which counts as success.
    if (mode.width != 0 || mode.height != 0 || mode.bitsPerPixel != 0) {
        return ChangeCapability(mode, result);
    }
    return true;
}

void CDisplayController::ClearBackup() {
    m_Backup.width = 0;
    m_Backup.height = 0;
    m_Backup.bitsPerPixel = 0;
    m_Backup.name.clear();
    m_Backup.model.clear();
}

bool CDisplayController::RestoreSystemCapability(CResult& result) {
    // Only a saved backup is restored; without one, just the composition setting is reset.
    if (m_Backup.width != 0 || m_Backup.height != 0 || m_Backup.bitsPerPixel != 0) {
        DisplayResolution current;
        if (!GetCurrentCapability(current, result)) {
            return false;
        }
        if (current.width != m_Backup.width || current.height != m_Backup.height ||
            current.bitsPerPixel != m_Backup.bitsPerPixel) {
            // A failure here is recorded in result but does not stop the backup from being
            // cleared.
            ChangeCapability(m_Backup, result);
        }
        // Clearing lets the next ChangeSystemCapability save afresh.
        ClearBackup();
    }
    return RestoreAeroSetting(result);
}

bool CDisplayController::SetAeroOff(CResult&) {
    // Composition is never on here, so it is never turned off and the flag stays clear.
    return true;
}

bool CDisplayController::RestoreAeroSetting(CResult&) {
    // Only the flag is reset; nothing else is touched.
    m_bAeroDisabled = false;
    return true;
}

}  // namespace tavex::pathwick::model
