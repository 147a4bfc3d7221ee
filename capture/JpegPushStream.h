#pragma once
// The picture push stream: paces the screen grabber and delivers each JPEG picture (the
// whole screen or its changed part) behind a KWPF header.

#include <memory>

#include "capture/PushSource.h"
#include "capture/ScreenGrabber.h"

class CJpegPushStream2 : public PushSource {
public:
    // What the stream runs on; the defaults are the X display, the steady clock and the
    // program's debug.ini.
    struct Environment {
        std::shared_ptr<platform::x11::IScreenSource> source;
        CaptureClock* clock = nullptr;
        bool waitBeforeFillBuffer = true;
        bool useGrabThread = false;

        static Environment FromSystem();
    };

    // Makes the stream, opens its grabber and starts the pump thread paused. Throws
    // "Invalid Parameter." without a handler, and whatever opening the grabber throws.
    static std::unique_ptr<CJpegPushStream2> Create(ScreenCaptureHandler* handler,
                                                    uint32_t intervalMs, int tableType, int quality,
                                                    bool iOnly, int maxWidth, int maxHeight,
                                                    bool padding);
    static std::unique_ptr<CJpegPushStream2> Create(ScreenCaptureHandler* handler,
                                                    uint32_t intervalMs, int tableType, int quality,
                                                    bool iOnly, int maxWidth, int maxHeight,
                                                    bool padding, Environment env);
    ~CJpegPushStream2() override;

    void CaptureWithHint(CapturedFrameInfo* info, bool hint) override;
    void Capture(CapturedFrameInfo* info) override;
    virtual void OpenGrabber(bool padding);

    // New pace, table type and quality from the next cycle on; time stamps keep the
    // duration given at creation.
    bool ChangeParameter(uint32_t intervalMs, int tableType, int quality);
    // New maximum picture size; the next picture is full.
    void ChangeSize(int maxWidth, int maxHeight);

private:
    CJpegPushStream2(ScreenCaptureHandler* handler, uint32_t intervalMs, int tableType, int quality,
                     bool iOnly, int maxWidth, int maxHeight, Environment env);
    static size_t ReserveFor(int maxWidth, int maxHeight);

    std::unique_ptr<ScreenGrabber> m_grabber;
    bool m_iOnly;
    int m_quality;
    int m_tableType;
    int m_maxWidth;
    int m_maxHeight;
    Environment m_env;
};
