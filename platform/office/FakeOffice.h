/*
 * A scripted IOffice for tests. The application, presentation and slide objects are nested classes
 * that keep a reference to the FakeOffice, read its script and add to its shared record under one
 * mutex. A test walks CreateApplication, Open, SlideCount and Item, then MasterSize and Export per
 * slide, then Close and Quit, and each step can be made to fail through FakeOfficeScript. Export
 * writes a small text file and records its path and size, and the App destructor counts releases,
 * so a test can check what was created and freed. The FakeOffice must outlive every object it
 * hands out.
 */
#pragma once
// Test double of the presentation program: scripted slides and failures, and a record of
// what was asked. Exported "slides" are small text files.

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/office/Office.h"

namespace platform::office {

struct FakeOfficeScript {
    int slides = 3;
    SlideSize master{720, 540};
    bool createFails = false;
    bool openFails = false;
    bool slidesFail = false;
    // Slide numbers are 1-based; 0 matches no slide, because Item rejects indices below 1.
    int itemFailsAt = 0;     // slide number whose Item() is null, 0 for none
    int masterFailsAt = 0;   // slide number without a master size
    int exportThrowsAt = 0;  // slide number whose Export() throws
};

struct FakeOfficeRecord {
    int created = 0;
    std::vector<std::string> opened;
    struct Export {
        std::string path;
        int width;
        int height;
    };
    std::vector<Export> exports;
    int closed = 0;
    int quit = 0;
    int released = 0;  // application objects destroyed
};

class FakeOffice : public IOffice {
public:
    explicit FakeOffice(FakeOfficeScript script = {}) : m_script(script) {}

    std::unique_ptr<IOfficeApplication> CreateApplication() override {
        std::lock_guard lock(m_mutex);
        // created counts only successful calls.
        if (m_script.createFails) {
            return nullptr;
        }
        ++m_record.created;
        return std::make_unique<App>(*this);
    }
    std::string ProcessName() const override { return "fakeoffice"; }

    FakeOfficeRecord Record() const {
        std::lock_guard lock(m_mutex);
        return m_record;
    }
    // Called before each export; lets a test act between slides (e.g. cancel).
    std::function<void(int)> beforeExport;
    // The flag the last application object was given; null before.
    const std::atomic<bool>* CancelFlag() const { return m_cancel.load(); }

private:
    class Slide : public ISlide {
    public:
        Slide(FakeOffice& office, int index) : m_office(office), m_index(index) {}
        std::optional<SlideSize> MasterSize() override {
            // The script is set only in the constructor, so slide and presentation objects read it
            // without the mutex.
            if (m_office.m_script.masterFailsAt == m_index) {
                return std::nullopt;
            }
            return m_office.m_script.master;
        }
        void Export(const std::string& path, const std::string& filter, int width,
                    int height) override {
            // Runs before the failure checks and without the mutex held, so the callback may call
            // Record or set the cancel flag.
            if (m_office.beforeExport) {
                m_office.beforeExport(m_index);
            }
            // Any filter other than "jpg" throws like a scripted failure, before a file is written
            // or an export recorded.
            if (m_office.m_script.exportThrowsAt == m_index || filter != "jpg") {
                throw OfficeError("export failed");
            }
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the export is recorded.
            std::ofstream(path, std::ios::binary)
                << "slide " << m_index << " " << width << "x" << height;
            std::lock_guard lock(m_office.m_mutex);
            m_office.m_record.exports.push_back({path, width, height});
        }

    private:
        FakeOffice& m_office;
        int m_index;
    };

    class Presentation : public IPresentation {
    public:
        explicit Presentation(FakeOffice& office) : m_office(office) {}
        std::optional<int> SlideCount() override {
            if (m_office.m_script.slidesFail) {
                return std::nullopt;
            }
            return m_office.m_script.slides;
        }
        std::unique_ptr<ISlide> Item(int index) override {
            // For example, with 3 slides, indices 0 and 4 give null, as does the scripted
            // itemFailsAt.
            if (index < 1 || index > m_office.m_script.slides ||
                index == m_office.m_script.itemFailsAt) {
                return nullptr;
            }
            return std::make_unique<Slide>(m_office, index);
        }
        void Close() override {
            std::lock_guard lock(m_office.m_mutex);
            ++m_office.m_record.closed;
        }

    private:
        FakeOffice& m_office;
    };

    class App : public IOfficeApplication {
    public:
        explicit App(FakeOffice& office) : m_office(office) {}
        ~App() override {
            std::lock_guard lock(m_office.m_mutex);
            ++m_office.m_record.released;
        }
        std::unique_ptr<IPresentation> Open(const std::string& path) override {
            std::lock_guard lock(m_office.m_mutex);
            m_office.m_record.opened.push_back(path);
            // The path is recorded even when opening is scripted to fail.
            if (m_office.m_script.openFails) {
                return nullptr;
            }
            return std::make_unique<Presentation>(m_office);
        }
        void Quit() override {
            std::lock_guard lock(m_office.m_mutex);
            ++m_office.m_record.quit;
        }
        // Stored through the atomic without the mutex; the last application to call wins.
        void SetCancelFlag(const std::atomic<bool>* cancel) override { m_office.m_cancel = cancel; }

    private:
        FakeOffice& m_office;
    };

    FakeOfficeScript m_script;
    // Atomic so that CancelFlag, which takes no lock, can read it while an App stores a new one.
    std::atomic<const std::atomic<bool>*> m_cancel{nullptr};
    mutable std::mutex m_mutex;
    FakeOfficeRecord m_record;
};

}  // namespace platform::office
