// Every dialog of the main view on a private X display in one UI language (SKV_SCREEN_LANGUAGE):
// shown over a backdrop, its texts from the string table checked to fit their controls, and
// a screenshot saved to VIEW_SCREENSHOT_DIR as <dialog>-<language>.png.
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "common/ProjectorImpl.h"
#include "common/StringTable.h"
#include "platform/ui/ModalAnswers.h"
#include "tests/view/QtTestEnvironment.h"
#include "tests/view/XDisplayEnvironment.h"
#include "view/controls/IDEditControl.h"
#include "view/dialogs/AboutDialog.h"
#include "view/dialogs/ConnectionDialog.h"
#include "view/dialogs/DisconnectionDialog.h"
#include "view/dialogs/DiscoveryDialog.h"
#include "view/dialogs/ErrorMessageDialog.h"
#include "view/dialogs/ExitConfirmationDialog.h"
#include "view/dialogs/ResetConnectionDialog.h"
#include "view/dialogs/SelectProjectorDialog.h"
#include "view/dialogs/SettingsView.h"

namespace tavex::pathwick::view {
namespace {

namespace fs = std::filesystem;
using common::LoadResourceString;
using platform::ui::CModalAnswers;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;

using skvtest::RunCommand;

// How long a wait for the display may take on a busy machine.
constexpr int kPatience = 30000;

// Counts the key presses that give text delivered to one widget, so that a test can wait
// until every key it typed from outside has arrived.
class TypedKeyCounter : public QObject {
public:
    explicit TypedKeyCounter(QObject* target) : m_target(target) {
        target->installEventFilter(this);
    }
    ~TypedKeyCounter() override { m_target->removeEventFilter(this); }
    TypedKeyCounter(const TypedKeyCounter&) = delete;
    TypedKeyCounter& operator=(const TypedKeyCounter&) = delete;
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_target && event->type() == QEvent::KeyPress &&
            !static_cast<QKeyEvent*>(event)->text().isEmpty()) {
            ++m_count;
        }
        return false;
    }

private:
    QObject* m_target;
    int m_count = 0;
};

[[maybe_unused]] ::testing::Environment* const g_display =
    ::testing::AddGlobalTestEnvironment(new skvtest::XDisplayEnvironment(
        "skyvane-dialog-screens", VIEW_SCREENSHOT_DIR, SKV_SCREEN_LANGUAGE));

class Backdrop : public QWidget {
public:
    Backdrop() : QWidget(nullptr, Qt::FramelessWindowHint) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xD8, 0xDC, 0xE0));
        setPalette(p);
        setGeometry(0, 0, 1366, 768);
        show();
    }
};

// Every label of the dialog holds its whole text inside its rectangle.
void ExpectTextsFit(const QWidget& dialog, const std::string& name) {
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible()) {
            continue;
        }
        const QFontMetrics metrics(label->font());
        if (label->wordWrap()) {
            const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), INT_MAX),
                                                      Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.height(), label->height())
                << name << ": " << label->text().toStdString();
        } else {
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width())
                << name << ": " << label->text().toStdString();
        }
    }
}

QImage Screenshot(const std::string& name) {
    return skvtest::GrabScreen(fs::path(VIEW_SCREENSHOT_DIR) /
                               (name + "-" + std::string(SKV_SCREEN_LANGUAGE) + ".png"));
}

class DialogScreensBase : public ::testing::Test {
protected:
    void SetUp() override {
        backdrop = std::make_unique<Backdrop>();
        ASSERT_TRUE(ProcessEventsUntil([&] { return backdrop->isVisible(); }));
        CModalAnswers::Clear();
    }
    // Shows a modeless dialog, checks its texts and takes the screenshot.
    void ShowAndShoot(CProgressDialog& dialog, const std::string& name) {
        dialog.ShowOverOwner();
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isVisible(); }));
        ProcessEventsFor(400);
        ExpectTextsFit(dialog, name);
        EXPECT_FALSE(Screenshot(name).isNull());
    }
    // Runs the dialog modally; the checks run inside its modal loop, and the test fails when
    // that loop never ran them.
    void RunAndShoot(const std::function<int()>& run, const std::string& name) {
        bool checked = false;
        CModalAnswers::SetNextAction([name, &checked](QDialog& dialog) {
            ProcessEventsFor(400);
            ExpectTextsFit(dialog, name);
            EXPECT_FALSE(Screenshot(name).isNull());
            checked = true;
            dialog.done(QDialog::Rejected);
        });
        EXPECT_EQ(run(), QDialog::Rejected) << name;
        EXPECT_TRUE(checked) << name << ": the modal action did not run";
        CModalAnswers::Clear();
    }
    std::unique_ptr<Backdrop> backdrop;
    UIFontNames fonts = GetUIFontNames();
};

// One suite name per language, so both programs' tests are told apart.
class SKV_SCREEN_SUITE : public DialogScreensBase {};

TEST_F(SKV_SCREEN_SUITE, ProgressDialogs) {
    CConnectionDialog connection(fonts, backdrop.get(), nullptr);
    ShowAndShoot(connection, "connection-dialog");
    connection.CancelButton()->click();  // the status becomes "Cancel", the button goes
    ProcessEventsFor(100);
    EXPECT_EQ(connection.StatusText(), LoadResourceString(103));
    ExpectTextsFit(connection, "connection-dialog-cancelled");
    EXPECT_FALSE(Screenshot("connection-dialog-cancelled").isNull());
    connection.hide();
    CDisconnectionDialog disconnection(fonts, backdrop.get());
    ShowAndShoot(disconnection, "disconnection-dialog");
    disconnection.hide();
    CDiscoveryDialog discovery(fonts, backdrop.get(), nullptr);
    ShowAndShoot(discovery, "discovery-dialog");
    discovery.hide();
    CResetConnectionDialog reset(fonts, backdrop.get());
    ShowAndShoot(reset, "reset-connection-dialog");
}

TEST_F(SKV_SCREEN_SUITE, ErrorMessageDialog) {
    CErrorMessageDialog dialog(1, fonts, backdrop.get());
    common::CProjectorImpl projector;
    projector.SetCode(L"1234");
    common::CResult result;
    result.Add(8, &projector);
    dialog.SetMessage(result);
    EXPECT_FALSE(dialog.MessageText().empty());
    RunAndShoot([&] { return dialog.DoModal(); }, "error-message-dialog");
}

TEST_F(SKV_SCREEN_SUITE, SelectProjectorDialog) {
    common::CProjectorImpl first, second;
    first.SetCode(L"1234");
    first.SetIPAddress(L"192.168.10.21");
    second.SetCode(L"1234");
    second.SetName(L"meeting-room-2");
    second.SetIPAddress(L"192.168.10.22");
    CSelectProjectorDialog dialog(fonts, backdrop.get());
    dialog.SetCandidates({&first, &second});
    RunAndShoot([&] { return dialog.DoModal(); }, "select-projector-dialog");
}

TEST_F(SKV_SCREEN_SUITE, AboutDialog) {
    CAboutDialog dialog(fonts, backdrop.get());
    RunAndShoot([&] { return dialog.DoModal(); }, "about-dialog");
}

TEST_F(SKV_SCREEN_SUITE, ExitConfirmationDialog) {
    CExitConfirmationDialog dialog(fonts, backdrop.get());
    RunAndShoot([&] { return dialog.DoModal(); }, "exit-confirmation-dialog");
}

TEST_F(SKV_SCREEN_SUITE, IdCodeFieldsShowHintCodeAddressAndName) {
    QWidget panel(backdrop.get());
    panel.setGeometry(400, 250, 560, 230);
    panel.setAutoFillBackground(true);
    panel.show();
    common::CProjectorImpl coded, addressed, named;
    coded.SetCode(L"1234");
    addressed.SetIPAddress(L"192.168.10.21");
    named.SetName(L"meeting-room");
    common::IProjector* shown[] = {nullptr, &coded, &addressed, &named};
    for (int i = 0; i < 4; ++i) {
        auto* field = new CPinOrIPEditControl(fonts, &panel);
        field->setGeometry(10, 10 + i * 54, 540, 46);
        field->CenterTextVertically();
        if (shown[i] != nullptr) {
            field->SetProjector(shown[i], false);
        }
        field->show();
    }
    ProcessEventsFor(300);
    EXPECT_FALSE(Screenshot("id-code-fields").isNull());
}

// The settings dialog under real key strokes: it opens with the focus on itself, so Enter
// confirms; Tab marks the first switch, Space flips it, and Enter on the marked switch
// flips it back instead of confirming.
TEST_F(SKV_SCREEN_SUITE, SettingsDialogKeys) {
    const auto waitActive = [](QDialog& dialog) {
        dialog.activateWindow();
        return ProcessEventsUntil([&] { return dialog.isActiveWindow(); });
    };
    {
        CSettingsView settings(fonts, backdrop.get());
        CModalAnswers::SetNextAction([&](QDialog& dialog) {
            ASSERT_TRUE(waitActive(dialog));
            EXPECT_EQ(QApplication::focusWidget(), &dialog);
            RunCommand("xdotool key Return");
            ProcessEventsUntil([&] { return !dialog.isVisible(); }, 3000);
        });
        EXPECT_EQ(settings.DoModal(), CSettingsView::kIdOk);
    }
    CSettingsView settings(fonts, backdrop.get());
    CModalAnswers::SetNextAction([&](QDialog& dialog) {
        ASSERT_TRUE(waitActive(dialog));
        QWidget* highResolution = settings.Button(CSettingsView::kHighResolutionSwitch);
        RunCommand("xdotool key Tab");
        ASSERT_TRUE(ProcessEventsUntil([&] { return highResolution->hasFocus(); }, 3000));
        const bool before = settings.HighResolution();
        RunCommand("xdotool key space");
        ASSERT_TRUE(ProcessEventsUntil([&] { return settings.HighResolution() != before; }, 3000));
        ProcessEventsFor(300);
        EXPECT_FALSE(Screenshot("settings-focus-mark").isNull());
        RunCommand("xdotool key Return");
        EXPECT_TRUE(ProcessEventsUntil([&] { return settings.HighResolution() == before; }, 3000));
        EXPECT_TRUE(dialog.isVisible());
        dialog.done(CSettingsView::kIdCancel);
    });
    EXPECT_EQ(settings.DoModal(), CSettingsView::kIdCancel);
    CModalAnswers::Clear();
}

// Real key strokes from xdotool reach the field through the X server.
TEST_F(SKV_SCREEN_SUITE, TypingIntoTheFieldWithTheKeyboard) {
    QWidget panel(nullptr, Qt::FramelessWindowHint);
    panel.setGeometry(400, 250, 560, 120);
    auto* field = new CPinOrIPEditControl(fonts, &panel);
    field->setGeometry(10, 10, 540, 46);
    field->CenterTextVertically();
    auto* other = new QLineEdit(&panel);
    other->setGeometry(10, 70, 540, 40);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return panel.isActiveWindow(); }));
    field->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->text(), "");
    // Every typed key has reached the field before its text is read.
    const TypedKeyCounter keys(field);
    RunCommand("xdotool type --delay 20 192.168.10.210");
    ASSERT_TRUE(ProcessEventsUntil([&] { return keys.Count() >= 14; }, kPatience))
        << keys.Count() << " keys, " << field->text().toStdString();
    EXPECT_EQ(field->text(), "192.168.10.210");
    EXPECT_TRUE(field->IsIPv4Text());
    EXPECT_EQ(field->font(), field->FontFor(FieldFont::eAddress));
    RunCommand("xdotool type --delay 20 abc");
    ASSERT_TRUE(ProcessEventsUntil([&] { return keys.Count() >= 17; }, kPatience))
        << keys.Count() << " keys, " << field->text().toStdString();
    EXPECT_EQ(field->text(), "192.168.10.210ab");  // the 17th character is undone
    EXPECT_FALSE(Screenshot("id-code-field-typed").isNull());
    other->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !field->hasFocus(); }));
    EXPECT_TRUE(field->IsEmpty());
}

}  // namespace
}  // namespace tavex::pathwick::view
