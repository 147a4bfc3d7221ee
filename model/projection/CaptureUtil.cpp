/*
 * Keeps video overlays out of the capture through one of two routes and undoes the change
 * afterwards. DisableOverlays skips both when the major version is not 5 and composition is on.
 * Otherwise it writes the EmulationOnly DWORD for an administrator, or shows an overlay blocker
 * for other users. RestoreOverlaySetting puts back the value saved before the first write, or
 * deletes it if it did not exist as a DWORD. CloseDummyWindow hides and drops the blocker. All
 * store, system and blocker access goes through the three injected interfaces.
 */
#include "model/projection/CaptureUtil.h"

#include <exception>

#include "common/log/AppLog.h"
#include "model/projection/OverlayBlocker.h"

namespace tavex::pathwick::model {

namespace {
constexpr wchar_t kComposition[] = L"Composition";
constexpr wchar_t kEmulationOnly[] = L"EmulationOnly";
}  // namespace

// The owned members are declared before the reference members, so they are built first and the
// references bind to live objects.
CCaptureUtil::CCaptureUtil()
    : m_ownStore(CMemoryOverlayValueStore::CreateSystemStore()),
      m_ownFacts(std::make_unique<CSystemFacts>()),
      m_ownFactory(std::make_unique<COverlayBlockerFactory>()),
      m_store(*m_ownStore),
      m_facts(*m_ownFacts),
      m_factory(*m_ownFactory) {}

CCaptureUtil::CCaptureUtil(IOverlayValueStore& store, ISystemFacts& facts,
                           IOverlayBlockerFactory& factory)
    : m_store(store), m_facts(facts), m_factory(factory) {}

// Hiding the blocker may throw, and a destructor must not let that escape, so any exception is
// swallowed.
CCaptureUtil::~CCaptureUtil() {
    if (m_pOBlocker) {
        try {
            m_pOBlocker->HideOverlay();
        } catch (...) {
        }
        m_pOBlocker.reset();
    }
}

bool CCaptureUtil::OpenKey(OverlayKey key) {
    bool created = false;
    // created reports that the key was missing. Such a key was made only by this probe and is
    // deleted again, so a key that did not exist reads as false.
    if (!m_store.CreateKey(key, created)) {
        return false;
    }
    if (created) {
        m_store.DeleteKey(key);
        return false;
    }
    return true;
}

bool CCaptureUtil::IsCompositionOn() {
    if (!OpenKey(OverlayKey::eComposition)) {
        return false;
    }
    auto value = m_store.QueryValue(OverlayKey::eComposition, kComposition);
    return value && value->type == kValueTypeDword && value->data == 1;
}

bool CCaptureUtil::DisableOverlays() {
    // When composition is on outside major version 5, nothing is disabled and the call still
    // succeeds.
    if (m_facts.GetMajorVersion() != 5 && IsCompositionOn()) {
        return true;
    }
    // Cases 0 and 1 follow GetRegAdminSetting's codes: an administrator changes the value, any
    // other user gets the blocker window, and an unknown answer fails.
    switch (GetRegAdminSetting()) {
        case 0:
            return SetEmulationOnly();
        case 1:
            return MakeDummyWindow();
        default:
            return false;
    }
}

bool CCaptureUtil::SetEmulationOnly() {
    // A missing DirectDraw key means there is no value to change, which counts as success.
    if (!OpenKey(OverlayKey::eDirectDraw)) {
        return true;
    }
    // A value saved by an earlier start is the one to put back; never overwrite it.
    if (!m_savedEmulationOnly) {
        auto before = m_store.QueryValue(OverlayKey::eDirectDraw, kEmulationOnly);
        // A value that is absent is saved as 0, so the later restore has a value to compare
        // against.
        m_savedEmulationOnly = before ? before->data : 0;
    }
    if (!OpenKey(OverlayKey::eDirectDraw)) {
        return false;
    }
    auto current = m_store.QueryValue(OverlayKey::eDirectDraw, kEmulationOnly);
    const bool wasDword = current && current->type == kValueTypeDword;
    // An EmulationOnly that is already the DWORD 1 is not written again, and the call returns
    // false.
    if (wasDword && current->data == 1) {
        return false;
    }
    if (!m_store.SetDwordValue(OverlayKey::eDirectDraw, kEmulationOnly, 1)) {
        return false;
    }
    // Any earlier state other than a DWORD, absent or of another type, marks the value as created
    // here, so the restore deletes it instead of writing it back.
    if (!wasDword) {
        m_bCreated = true;
    }
    return true;
}

bool CCaptureUtil::RestoreOverlaySetting() {
    // Nothing was saved, so nothing was changed: success without touching the store.
    if (!m_savedEmulationOnly) {
        return true;
    }
    bool restored = false;
    if (OpenKey(OverlayKey::eDirectDraw)) {
        // A value created here is deleted, and restored stays false in that case. Otherwise
        // restored is true only if the value still exists, and it is rewritten only if it is a
        // DWORD that differs from the saved one.
        if (m_bCreated) {
            m_store.DeleteValue(OverlayKey::eDirectDraw, kEmulationOnly);
        } else if (auto current = m_store.QueryValue(OverlayKey::eDirectDraw, kEmulationOnly)) {
            restored = true;
            if (current->type == kValueTypeDword && current->data != *m_savedEmulationOnly) {
                m_store.SetDwordValue(OverlayKey::eDirectDraw, kEmulationOnly,
                                      *m_savedEmulationOnly);
            }
        }
    }
    // Both fields are cleared whatever happened, so the next DisableOverlays saves a fresh
    // original.
    m_bCreated = false;
    m_savedEmulationOnly.reset();
    return restored;
}

int CCaptureUtil::GetRegAdminSetting() {
    try {
        // An empty optional means membership could not be told, which maps to 2 like a thrown
        // exception.
        auto administrator = m_facts.IsAdministrator();
        if (!administrator) {
            SKV_LOG(tavex::common::kLogError, L"CheckTokenMembership == FALSE\n");
            return 2;
        }
        return *administrator ? 0 : 1;
    } catch (...) {
        SKV_LOG(tavex::common::kLogError, L"catch exception");
        return 2;
    }
}

bool CCaptureUtil::MakeDummyWindow() {
    try {
        // A second call keeps the blocker already shown and reports success.
        if (m_pOBlocker) {
            SKV_LOG(tavex::common::kLogError, L"NULL != m_pOBlocker\n");
            return true;
        }
        auto blocker = m_factory.CreateObject();
        if (!blocker) {
            return false;
        }
        // The blocker is kept only after CreateOverlay succeeds; on failure it is destroyed at the
        // end of the scope.
        if (!blocker->CreateOverlay()) {
            return false;
        }
        m_pOBlocker = std::move(blocker);
        return true;
    } catch (...) {
        SKV_LOG(tavex::common::kLogError, L"catch exception\n");
        return false;
    }
}

bool CCaptureUtil::CloseDummyWindow() {
    if (!m_pOBlocker) {
        return true;
    }
    try {
        m_pOBlocker->HideOverlay();
        m_pOBlocker.reset();
        return true;
    } catch (...) {
        // The blocker is dropped even when hiding throws, so a later MakeDummyWindow can make a
        // new one.
        m_pOBlocker.reset();
        SKV_LOG(tavex::common::kLogError, L"catch exception\n");
        return false;
    }
}

}  // namespace tavex::pathwick::model
