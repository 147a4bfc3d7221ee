// The end of a session closes every open modal dialog, innermost first, as its Cancel (or OK
// where it has none) does, and keeps later ones from opening.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/DialogBase.h"
#include "platform/ui/ModalAnswers.h"
#include "platform/ui/ModalRuns.h"
#include "platform/ui/UiApplication.h"

namespace tavex::platform::ui {
namespace {

class ModalRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        m_application = std::make_unique<CUiApplication>("modal-runs-test");
    }
    void TearDown() override { AllowModalRuns(); }
    std::unique_ptr<CUiApplication> m_application;
};

TEST_F(ModalRunsTest, EndClosesNestedDialogsAndLaterOnesNeverShow) {
    std::vector<std::string> ended;
    CDialogBase outer;
    CDialogBase inner;
    // OK is what each would answer unless the end closes it.
    QTimer::singleShot(0, &outer, [&] {
        QTimer::singleShot(0, &inner, [&] {
            // A message box on top; the end answers it as its Cancel.
            QTimer::singleShot(0, [] { EndModalRuns(); });
            const int box =
                CMessageBox::Show(&inner, L"question", L"caption",
                                  QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question);
            ended.push_back(box == QMessageBox::Cancel ? "box:cancel" : "box:other");
        });
        ended.push_back(inner.RunModal() == QDialog::Rejected ? "inner:cancel" : "inner:ok");
        // Opened while the session ends: never shown.
        CDialogBase late;
        ended.push_back(late.RunModal() == QDialog::Rejected && !late.isVisible() ? "late:cancel"
                                                                                  : "late:shown");
        ended.push_back(CMessageBox::Show(&outer, L"note", L"caption", QMessageBox::Ok,
                                          QMessageBox::Information) == QMessageBox::Ok
                            ? "late box:ok"
                            : "late box:other");
    });
    ended.push_back(outer.RunModal() == QDialog::Rejected ? "outer:cancel" : "outer:ok");
    EXPECT_EQ(ended, (std::vector<std::string>{"box:cancel", "inner:cancel", "late:cancel",
                                               "late box:ok", "outer:cancel"}));
    EXPECT_TRUE(AreModalRunsEnded());
    AllowModalRuns();
    CDialogBase next;
    QTimer::singleShot(0, &next, [&] { next.done(QDialog::Accepted); });
    EXPECT_EQ(next.RunModal(), QDialog::Accepted) << "a new session runs dialogs again";
}

}  // namespace
}  // namespace tavex::platform::ui
