#pragma once
// The capture library's entry. Every operation holds the interface's lock for its whole
// length and reports any failure inside as false; no exception leaves it.

#include <cstdint>
#include <memory>

#include "capture/CaptureSystem.h"
#include "capture/ScreenCaptureHandler.h"

class ScreenCaptureInterface {
public:
    class Impl;

    // Null when it cannot be made.
    static std::unique_ptr<ScreenCaptureInterface> Create();
    // On the given system (shared with the caller, e.g. a fake in a test).
    static std::unique_ptr<ScreenCaptureInterface> Create(std::shared_ptr<ICaptureSystem> system);
    // Stops the capture, then deletes the interface.
    static void Destroy(std::unique_ptr<ScreenCaptureInterface> capture);

    ~ScreenCaptureInterface();  // as Destroy
    ScreenCaptureInterface(const ScreenCaptureInterface&) = delete;
    ScreenCaptureInterface& operator=(const ScreenCaptureInterface&) = delete;

    bool StartCapture(ScreenCaptureHandler* handler, const CaptureParameters& parameters);
    // Always true; tells the handler of the last start, if any.
    bool StopCapture();
    bool ChangeCaptureParameter(uint32_t intervalMs, int quality, int tableType);
    bool ChangeCaptureSize(int maxWidth, int maxHeight);

    // For tests: whether a controller is held (between a start and a stop).
    bool HasController() const;

private:
    explicit ScreenCaptureInterface(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
