#pragma once
// The presentation program on Linux: the office suite converts the presentation to PDF
// without a window (hidden slides included, a private profile and temporary folder per
// application, removed with it), then pdftoppm draws each page at the asked size.

#include <chrono>
#include <filesystem>

#include "platform/office/Office.h"
#include "platform/process/Process.h"

namespace platform::office {

struct LibreOfficeOptions {
    std::string soffice = "soffice";
    std::string pdftoppm = "pdftoppm";
    std::string pdfinfo = "pdfinfo";
    std::chrono::milliseconds convertLimit{std::chrono::minutes(3)};
    std::chrono::milliseconds pageLimit{std::chrono::minutes(1)};
    std::filesystem::path tempRoot;  // empty: $TMPDIR or /tmp
    // Where the suite binds its single-instance socket (it ignores TMPDIR for that).
    std::filesystem::path pipeFolder = "/tmp";
};

class LibreOffice : public IOffice {
public:
    explicit LibreOffice(process::IProcessRunner& runner, LibreOfficeOptions options = {});
    std::unique_ptr<IOfficeApplication> CreateApplication() override;
    std::string ProcessName() const override { return "soffice.bin"; }

private:
    process::IProcessRunner& m_runner;
    LibreOfficeOptions m_options;
};

// Finds a program the way posix_spawnp does; empty when it is not there.
std::filesystem::path FindProgram(const std::string& name);

}  // namespace platform::office
