#pragma once
// A private X display for a whole screen test program: Xvfb, a Qt application on it, and
// the shell helpers the tests drive and photograph it with.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QString>

#include "platform/ui/UiApplication.h"
#include "tests/support/RunCommand.h"
#include "tests/support/XvfbServer.h"

namespace skvtest {

// The whole screen saved to `file` through ImageMagick's import, and read back.
inline QImage GrabScreen(const std::filesystem::path& file) {
    RunCommand("import -window root '" + file.string() + "' 2>&1");
    return QImage(QString::fromStdString(file.string()));
}

// Xvfb (at 1366x768 unless told) and a Qt application on it, for the whole program.
// `language`, when given, is the UI language of every text the program loads; `dpi`, when
// not 0, the screen's DPI, for Xvfb and for Qt's logical DPI alike.
class XDisplayEnvironment : public ::testing::Environment {
public:
    XDisplayEnvironment(std::string applicationName, std::string screenshotFolder,
                        const char* language = nullptr, std::string geometry = "1366x768x24",
                        int dpi = 0)
        : m_applicationName(std::move(applicationName)),
          m_screenshotFolder(std::move(screenshotFolder)),
          m_language(language),
          m_geometry(std::move(geometry)),
          m_dpi(dpi) {}

    void SetUp() override {
        if (m_language != nullptr) {
            setenv("LANGUAGE", m_language, 1);  // before any text is loaded
        }
        std::vector<std::string> arguments;
        if (m_dpi > 0) {
            arguments = {"-dpi", std::to_string(m_dpi)};
            setenv("QT_FONT_DPI", std::to_string(m_dpi).c_str(), 1);
        }
        m_server = std::make_unique<XvfbServer>(m_geometry, arguments);
        m_server->UseInThisProcess();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_application = std::make_unique<tavex::platform::ui::CUiApplication>(m_applicationName);
        std::filesystem::create_directories(m_screenshotFolder);
    }
    void TearDown() override {
        m_application.reset();
        m_server.reset();
    }

private:
    std::string m_applicationName;
    std::string m_screenshotFolder;
    const char* m_language;
    std::string m_geometry;
    int m_dpi;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<tavex::platform::ui::CUiApplication> m_application;
};

}  // namespace skvtest
