#pragma once
// The presentation program, reached the way the slide export needs it: start it without a
// window, open a presentation read-only, read the slide count and the slide size, export one
// slide as a JPEG file at a given size, close, quit.

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::office {

// An operation of the program that was reached but failed.
class OfficeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SlideSize {
    float width = 0;  // points
    float height = 0;
};

class ISlide {
public:
    virtual ~ISlide() = default;
    // The size of the slide's master; none when it cannot be read.
    virtual std::optional<SlideSize> MasterSize() = 0;
    // Writes the slide as an image file; filter "jpg". Throws OfficeError.
    virtual void Export(const std::string& path, const std::string& filter, int width,
                        int height) = 0;
};

class IPresentation {
public:
    virtual ~IPresentation() = default;
    // None when the slides cannot be read.
    virtual std::optional<int> SlideCount() = 0;
    // Slide `index`, counted from 1; null when there is none.
    virtual std::unique_ptr<ISlide> Item(int index) = 0;
    virtual void Close() = 0;
};

class IOfficeApplication {
public:
    virtual ~IOfficeApplication() = default;
    // Opens read-only, untitled, without a window; null when it cannot be opened.
    virtual std::unique_ptr<IPresentation> Open(const std::string& path) = 0;
    virtual void Quit() = 0;
    // A flag that, once set, ends the running step at once: the step then fails (Open gives
    // null, Export throws). The flag outlives the application object.
    virtual void SetCancelFlag(const std::atomic<bool>* /*cancel*/) {}
};

class IOffice {
public:
    virtual ~IOffice() = default;
    // Null when the program cannot be started.
    virtual std::unique_ptr<IOfficeApplication> CreateApplication() = 0;
    // The program's name in the process list.
    virtual std::string ProcessName() const = 0;
};

}  // namespace platform::office
