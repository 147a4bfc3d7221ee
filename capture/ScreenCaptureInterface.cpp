/*
 * Public capture interface that forwards each call to Impl, which serialises them with one
 * recursive lock and owns at most one CaptureController built on the shared capture system.
 * StartCapture creates the controller on first use and reuses it; StopCapture stops and drops it
 * and then tells the handler. Destroying the interface stops any capture first.
 */
#include "capture/ScreenCaptureInterface.h"

#include <mutex>
#include <new>
#include <stdexcept>

#include "capture/CaptureController.h"
#include "capture/NamedLock.h"

class ScreenCaptureInterface::Impl {
public:
    explicit Impl(std::shared_ptr<ICaptureSystem> system) : m_system(std::move(system)) {}

    // The handler is recorded before it is checked, so after a failed start with a non-null
    // handler the next StopCapture still calls OnStopCapture on it; every failure, including
    // PrepareCaptureConfig refusing, returns false.
    bool StartCapture(ScreenCaptureHandler* handler, const CaptureParameters& parameters) {
        NamedLock lock(m_lock, "ScreenCaptureInterface::Impl::StartCapture");
        m_handler = handler;
        try {
            if (handler == nullptr) {
                throw std::runtime_error("Invalid Parameter.");
            }
            // A controller kept from an earlier start, for example after a Stop that threw, is
            // reused with the handler it was built with.
            if (!m_controller) {
                m_controller = std::make_unique<CaptureController>(handler, *m_system);
            }
            if (!handler->PrepareCaptureConfig()) {
                throw std::runtime_error("PrepareCaptureConfig() is failed.");
            }
            m_controller->Run(parameters);
            return true;
        } catch (...) {
            return false;
        }
    }

    bool StopCapture() {
        NamedLock lock(m_lock, "ScreenCaptureInterface::Impl::StopCapture");
        if (m_controller) {
            try {
                m_controller->Stop();
                m_controller.reset();
            } catch (...) {
                // The controller is kept and reused by the next start.
            }
        }
        // Runs whether or not the controller stopped; errors from the handler are swallowed and
        // the handler is forgotten.
        if (m_handler) {
            try {
                m_handler->OnStopCapture();
            } catch (...) {
            }
            m_handler = nullptr;
        }
        return true;
    }

    bool ChangeCaptureParameter(uint32_t intervalMs, int quality, int tableType) {
        NamedLock lock(m_lock, "ScreenCaptureInterface::Impl::ChangeCaptureParameter");
        try {
            ICapturePictureStream* stream = m_controller ? m_controller->PictureStream() : nullptr;
            // False when there is no controller or no picture stream, or when the stream rejects
            // the values or throws.
            return stream != nullptr && stream->ChangeParameter(intervalMs, tableType, quality);
        } catch (...) {
            return false;
        }
    }

    bool ChangeCaptureSize(int maxWidth, int maxHeight) {
        NamedLock lock(m_lock, "ScreenCaptureInterface::Impl::ChangeCaptureSize");
        try {
            if (ICapturePictureStream* stream =
                    m_controller ? m_controller->PictureStream() : nullptr) {
                stream->ChangeSize(maxWidth, maxHeight);
            }
        } catch (...) {
        }
        // Reports success even when no stream was there to resize or the resize threw.
        return true;
    }

    bool HasController() {
        // An empty name, since the name only serves diagnostics.
        NamedLock lock(m_lock, {});
        return m_controller != nullptr;
    }

private:
    std::shared_ptr<ICaptureSystem> m_system;
    ScreenCaptureHandler* m_handler = nullptr;
    // Declared after the system, which it uses, so it goes first.
    std::unique_ptr<CaptureController> m_controller;
    std::recursive_mutex m_lock;
};

std::unique_ptr<ScreenCaptureInterface> ScreenCaptureInterface::Create() {
    try {
        // Any exception while creating the platform capture system yields null.
        return Create(std::shared_ptr<ICaptureSystem>(CreateSystemCaptureSystem()));
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<ScreenCaptureInterface> ScreenCaptureInterface::Create(
    std::shared_ptr<ICaptureSystem> system) {
    if (!system) {
        return nullptr;
    }
    try {
        return std::unique_ptr<ScreenCaptureInterface>(
            new ScreenCaptureInterface(std::make_unique<Impl>(std::move(system))));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ScreenCaptureInterface::Destroy(std::unique_ptr<ScreenCaptureInterface> capture) {
    // Resetting runs the destructor, which stops any running capture.
    capture.reset();
}

ScreenCaptureInterface::ScreenCaptureInterface(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}

ScreenCaptureInterface::~ScreenCaptureInterface() {
    m_impl->StopCapture();
}

bool ScreenCaptureInterface::StartCapture(ScreenCaptureHandler* handler,
                                          const CaptureParameters& parameters) {
    return m_impl->StartCapture(handler, parameters);
}

bool ScreenCaptureInterface::StopCapture() {
    return m_impl->StopCapture();
}

bool ScreenCaptureInterface::ChangeCaptureParameter(uint32_t intervalMs, int quality,
                                                    int tableType) {
    return m_impl->ChangeCaptureParameter(intervalMs, quality, tableType);
}

bool ScreenCaptureInterface::ChangeCaptureSize(int maxWidth, int maxHeight) {
    return m_impl->ChangeCaptureSize(maxWidth, maxHeight);
}

bool ScreenCaptureInterface::HasController() const {
    return m_impl->HasController();
}
