#pragma once
// The X11 screen: the primary RandR output (else the root window) read with XShm
// (XGetImage when shared memory is not available) and the pointer from XFixes.
// Safe to call from several threads.

#include "platform/x11/ScreenSource.h"
#include "platform/x11/X11Connection.h"

#include <memory>
#include <string>

namespace platform::x11 {

class X11ScreenSource : public IScreenSource {
public:
    // Connects to `display` ($DISPLAY when empty); throws std::runtime_error when it cannot.
    explicit X11ScreenSource(const std::string& display = {});
    ~X11ScreenSource() override;

    ScreenSize GetScreenSize() override;
    void Grab(const ImageView& dst) override;
    std::optional<CursorImage> GetCursor() override;

    bool UsesSharedMemory() const { return m_useShm; }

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
    Origin QueryPrimaryOutput();
    void ThrowIfLost() const;
    void GrabShm(const Origin& origin, const ImageView& dst);
    void GrabPlain(const Origin& origin, const ImageView& dst);

    X11Connection m_connection;
    Window m_root = 0;
    bool m_useShm = false;
    bool m_haveFixes = false;
    bool m_haveRandr = false;
    std::unique_ptr<ShmImage> m_shm;
    Origin m_origin;
    bool m_originStale = true;
};

}  // namespace platform::x11
