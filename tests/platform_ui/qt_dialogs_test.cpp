/*
 * Runs the dialogs on the offscreen platform and answers them from inside their own modal loops.
 * WhenModal polls every 10 ms for the active modal widget and hands it to a callback that reads
 * and clicks its controls, so the blocking dialog call under test returns. Further tests check
 * CDialogBase's control lookup and timer routing, and that work posted from another thread runs on
 * the UI thread.
 */
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include "platform/ui/QtDialogs.h"

namespace tavex::platform::ui {
namespace {

using namespace std::chrono_literals;

class QtDialogsTest : public ::testing::Test {
protected:
    // Runs once before any fixture of the suite is built, so the platform choice is already set
    // when widgets are made.
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

    // Calls handle with the modal dialog as soon as one is up, then stops looking.
    static void WhenModal(std::function<void(QWidget*)> handle) {
        // Parented to qApp so a timer that never fires is freed with the application; one that
        // fires deletes itself through deleteLater.
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
            // Polling is needed because the dialog call blocks in its own loop and the modal
            // widget exists only once that loop shows it. Stopping first keeps handle from running
            // twice.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                handle(modal);
            }
        });
        timer->start(10);
    }

    CQtDialogs dialogs;
};

TEST_F(QtDialogsTest, FolderChooserShowsPromptAndReturnsChosenFolder) {
    const auto start = std::filesystem::temp_directory_path();
    const auto chosen = start / "skv-chooser-test";
    std::filesystem::create_directories(chosen);
    QString prompt;
    WhenModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<CFolderChooserDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        prompt = dialog->ControlAs<QLabel>(CFolderChooserDialog::kPrompt)->text();
        auto* chooser = dialog->ControlAs<QFileDialog>(CFolderChooserDialog::kChooser);
        EXPECT_TRUE(chooser->isVisible());
        // isWindow false shows that the file chooser is embedded in the dialog rather than shown
        // as its own top-level window.
        EXPECT_FALSE(chooser->isWindow());
        EXPECT_EQ(chooser->directory().absolutePath().toStdString(), start.native());
        chooser->selectFile(QString::fromStdString(chosen.native()));
        static_cast<QDialog*>(chooser)->accept();
    });
    const auto folder =
        dialogs.ChooseFolder(L"Skyvane wird gespeichert.\nOrdner?\n", start.wstring());
    EXPECT_EQ(prompt.toStdWString(), L"Skyvane wird gespeichert.\nOrdner?\n");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, chosen.wstring());
    std::filesystem::remove(chosen);
}

TEST_F(QtDialogsTest, FolderChooserCancelGivesNothing) {
    WhenModal([](QWidget* modal) {
        dynamic_cast<CFolderChooserDialog*>(modal)
            ->ControlAs<QFileDialog>(CFolderChooserDialog::kChooser)
            ->reject();
    });
    // Cancelling gives an empty result even though the start folder does not exist.
    EXPECT_FALSE(dialogs.ChooseFolder(L"p", L"/no/such/folder"));
}

TEST_F(QtDialogsTest, QuestionIsOnTopWithOkAndCancel) {
    struct Case {
        QMessageBox::StandardButton click;
        bool expected;
    };
    // Each pass queues a fresh WhenModal before the blocking AskOkCancel; the result must follow
    // the clicked button, true for OK.
    for (const Case c : {Case{QMessageBox::Ok, true}, Case{QMessageBox::Cancel, false}}) {
        WhenModal([&](QWidget* modal) {
            auto* box = dynamic_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QString::fromUtf8("デスクトップに？"));
            EXPECT_EQ(box->windowTitle(), QString::fromUtf8("ショートカットの作成"));
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
            box->button(c.click)->click();
        });
        EXPECT_EQ(dialogs.AskOkCancel(L"デスクトップに？", L"ショートカットの作成"), c.expected);
    }
}

class CountingDialog : public CDialogBase {
public:
    std::vector<int> fired;

protected:
    // Timer 7 ends the dialog, so RunModal returns Accepted, and fired records every timer id that
    // reached it.
    void OnTimer(int id) override {
        fired.push_back(id);
        if (id == 7) {
            StopTimer(7);
            done(QDialog::Accepted);
        }
    }
};

TEST_F(QtDialogsTest, DialogBaseFindsControlsAndRoutesTimers) {
    CountingDialog dialog;
    auto* label = new QLabel("x", &dialog);
    dialog.SetControl(3, label);
    EXPECT_EQ(dialog.Control(3), label);
    EXPECT_EQ(dialog.ControlAs<QLabel>(3), label);
    EXPECT_EQ(dialog.ControlAs<QFileDialog>(3), nullptr);
    EXPECT_EQ(dialog.Control(4), nullptr);
    delete label;
    EXPECT_EQ(dialog.Control(3), nullptr);  // a deleted control is not handed out

    // Timer 5 is stopped before the modal loop starts, so fired == {7} shows both that StopTimer
    // cancels it and that timer 7 fired once before it stopped itself.
    dialog.StartTimer(5, 1ms);
    dialog.StopTimer(5);
    dialog.StartTimer(7, 20ms);
    EXPECT_EQ(dialog.RunModal(), QDialog::Accepted);
    EXPECT_EQ(dialog.fired, std::vector<int>{7});
}

TEST_F(QtDialogsTest, PostFromAnotherThreadRunsOnTheUiThread) {
    CountingDialog dialog;
    std::atomic<bool> onUiThread{false};
    // The post may happen before the main thread enters RunModal; it is queued and runs once the
    // modal loop processes events, which ends the dialog.
    std::thread worker([&] {
        CUiApplication::PostToUiThread([&] {
            onUiThread = QThread::currentThread() == qApp->thread();
            dialog.done(QDialog::Rejected);
        });
    });
    EXPECT_EQ(dialog.RunModal(), QDialog::Rejected);
    worker.join();
    EXPECT_TRUE(onUiThread);
}

}  // namespace
}  // namespace tavex::platform::ui
