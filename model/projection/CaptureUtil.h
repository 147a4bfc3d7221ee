#pragma once
// Keeps video overlays out of the grab while a capture runs, and puts things back after it.

#include <cstdint>
#include <memory>
#include <optional>

#include "model/projection/OverlaySystem.h"

namespace tavex::pathwick::model {

class CCaptureUtil {
public:
    // With this platform's store, facts and blocker factory.
    CCaptureUtil();
    // With given parts (not owned; they must outlive this object).
    CCaptureUtil(IOverlayValueStore& store, ISystemFacts& facts, IOverlayBlockerFactory& factory);
    ~CCaptureUtil();
    CCaptureUtil(const CCaptureUtil&) = delete;
    CCaptureUtil& operator=(const CCaptureUtil&) = delete;

    // Before each capture start.
    bool DisableOverlays();
    // When the capture stops, in this order.
    bool CloseDummyWindow();
    bool RestoreOverlaySetting();

    // 0 administrator, 1 other user, 2 cannot be told.
    int GetRegAdminSetting();
    bool MakeDummyWindow();

    bool HasBlocker() const { return m_pOBlocker != nullptr; }

private:
    // Opens a key that already exists. A key this call had to create is removed again and
    // counts as a failure; a key that could not be opened is left alone.
    bool OpenKey(OverlayKey key);
    bool IsCompositionOn();
    bool SetEmulationOnly();

    std::unique_ptr<IOverlayValueStore> m_ownStore;
    std::unique_ptr<ISystemFacts> m_ownFacts;
    std::unique_ptr<IOverlayBlockerFactory> m_ownFactory;
    IOverlayValueStore& m_store;
    ISystemFacts& m_facts;
    IOverlayBlockerFactory& m_factory;

    // The "EmulationOnly" value from before the first change; nothing while none is saved.
    std::optional<std::uint32_t> m_savedEmulationOnly;
    std::unique_ptr<IOverlayBlocker> m_pOBlocker;
    // The value did not exist as a DWORD before this program wrote it.
    bool m_bCreated = false;
};

}  // namespace tavex::pathwick::model
