#pragma once
// The X11 screen: the primary RandR output (else the root window) read with XShm
// (XGetImage when shared memory is not available) and the pointer from XFixes. Where the
// server offers DAMAGE, drawing on the screen is tracked so that an unchanged screen is
// known without reading it. Safe to call from several threads.

#include "platform/x11/ScreenSource.h"
#include "platform/x11/X11Connection.h"

#include <memory>
#include <string>

namespace platform::x11 {

class X11ScreenSource : public IScreenSource {
public:
    // Connects to `display` ($DISPLAY when empty); throws std::runtime_error when it cannot.
    // Without `trackDamage` (or without DAMAGE on the server) MayHaveChanged is always true.
    explicit X11ScreenSource(const std::string& display = {}, bool trackDamage = true);
    ~X11ScreenSource() override;

    ScreenSize GetScreenSize() override;
    void Grab(const ImageView& dst) override;
    std::optional<CursorImage> GetCursor() override;
    bool MayHaveChanged() override;

    bool UsesSharedMemory() const { return m_useShm; }
    bool TracksDamage() const { return m_damage != 0; }

private:
    struct Origin {
        int x = 0;
        int y = 0;
        ScreenSize size;
    };
    class ShmImage;

    // The primary output's place, measured again only after the server reported a change
    // of the screen or a grab failed. The caller holds the mutex.
    Origin PrimaryOutput();
    void ReadEvents();
    Origin QueryPrimaryOutput();
    void ThrowIfLost() const;
    void ReadScreen(const Origin& origin, const ImageView& dst);
    void GrabShm(const Origin& origin, const ImageView& dst);
    void GrabPlain(const Origin& origin, const ImageView& dst);

    X11Connection m_connection;
    Window m_root = 0;
    bool m_useShm = false;
    bool m_haveFixes = false;
    bool m_haveRandr = false;
    XID m_damage = 0;  // the root window's damage object, 0 without DAMAGE
    int m_damageEventBase = 0;
    bool m_damaged = true;  // drawn on since the last grab began
    std::unique_ptr<ShmImage> m_shm;
    Origin m_origin;
    bool m_originStale = true;
};

}  // namespace platform::x11
