#pragma once
// One Qt application for the whole test program, on the offscreen platform unless the
// environment names another.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

namespace slidepress::app::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "slidepress_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

}  // namespace slidepress::app::test
