/*
 * Checks that CViewInitializerImpl builds the main view through the factory it is given, and an
 * update engine whose status calls reach that view. The engine must exist even when the factory
 * returns null. Further tests check how the UI font names follow the locale and the reported OS
 * version, and how the bold heading height follows the DPI.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/util/SystemUtility.h"
#include "view/UiFonts.h"
#include "view/UpdateEngine.h"
#include "view/ViewInitializer.h"

namespace tavex::pathwick::view {
namespace {

// A main window that only notes what reaches it.
class FakeMainView : public IMainViewWindow {
public:
    // Notes go to a vector the test owns, so the destructor's note can be read after the view is
    // gone.
    explicit FakeMainView(std::vector<std::string>* notes) : m_notes(notes) {}
    ~FakeMainView() override { m_notes->push_back("main view deleted"); }
    std::intptr_t DoModal() override { return 0; }
    void ShowResult(CResult) override {}
    void SetViewEventListener(IViewEventListener*) override {}
    void OnUpdatedInfraProjectorList(ProjectorList) override {}
    void OnUpdatedAdHocProjectorList(ProjectorList) override {}
    void OnUpdatedDiscoveryStatus(int status) override {
        m_notes->push_back("discovery " + std::to_string(status));
    }
    void OnUpdatedConnectionStatus(int) override {}
    void OnUpdatedDisconnectionStatus(int) override {}
    void OnUpdatedResetConnectionStatus(int) override {}
    void OnUpdatedPauseResumeStatus(int) override {}

private:
    std::vector<std::string>* m_notes;
};

// Destroying the initializer at the end of the block deletes the main view, so the discovery note
// must come first and the deletion note last.
TEST(ViewInitializerTest, BuildsMainViewAndEngineThatReachesIt) {
    std::vector<std::string> notes;
    {
        CViewInitializerImpl view(nullptr,
                                  [&](QWidget*) { return std::make_unique<FakeMainView>(&notes); });
        ASSERT_NE(view.GetMainView(), nullptr);
        ASSERT_NE(view.GetUpdate(), nullptr);
        view.GetUpdate()->UpdateDiscoveryStatus(4);
        view.GetUpdate()->Stop();
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"discovery 4", "main view deleted"}));
}

TEST(ViewInitializerTest, WithoutMainViewTheEngineStillStands) {
    // With a factory returning null, the initializer still builds its update engine.
    CViewInitializerImpl view(nullptr, [](QWidget*) { return nullptr; });
    EXPECT_EQ(view.GetMainView(), nullptr);
    ASSERT_NE(view.GetUpdate(), nullptr);
    view.GetUpdate()->UpdateConnectionStatus(5);  // no listener: nothing happens
    view.GetUpdate()->Stop();
}

// Each case sets LC_ALL and the reported major version. Japanese uses Meiryo from major 6 and
// Arial below it. Chinese for China or Singapore uses Microsoft YaHei from 6 and empty names
// below. Every other language, including one that cannot be read, uses Arial.
TEST(UiFontNamesTest, ChosenByLanguageAndVersion) {
    struct Case {
        const char* language;
        std::uint32_t major;
        UIFontNames expected;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", 6, {L"Meiryo", L"Meiryo Bold"}},
        {"ja_JP.UTF-8", 5, {L"Arial", L"Arial Bold"}},
        {"zh_CN.UTF-8", 6, {L"Microsoft YaHei", L"Microsoft YaHei Bold"}},
        {"zh_SG.UTF-8", 6, {L"Microsoft YaHei", L"Microsoft YaHei Bold"}},
        {"zh_CN.UTF-8", 5, {L"", L""}},
        {"de_DE.UTF-8", 6, {L"Arial", L"Arial Bold"}},
        {"en_US.UTF-8", 6, {L"Arial", L"Arial Bold"}},
        {"xx_YY.UTF-8", 6, {L"Arial", L"Arial Bold"}},  // a language that cannot be read
    };
    for (const Case& c : cases) {
        // LANGUAGE is cleared every time so that only LC_ALL varies between cases.
        unsetenv("LANGUAGE");
        setenv("LC_ALL", c.language, 1);
        tavex::common::SetReportedOSVersion(c.major, 1);
        EXPECT_EQ(GetUIFontNames(), c.expected) << c.language << " on " << c.major;
    }
    // The reported version and LC_ALL are put back so later tests see the real system.
    tavex::common::ResetReportedOSVersion();
    unsetenv("LC_ALL");
}

// Nine points at d dots per inch is 9 x d / 72 pixels: 96 gives 12, 120 gives 15 and 144 gives 18.
TEST(UiFontNamesTest, BoldHeadingHeightIsNinePointsAtTheScreensDpi) {
    EXPECT_EQ(BoldHeadingPixelHeight(96), 12);
    EXPECT_EQ(BoldHeadingPixelHeight(120), 15);
    EXPECT_EQ(BoldHeadingPixelHeight(144), 18);
    EXPECT_EQ(BoldHeadingPixelHeight(100), 13);  // 12.5 rounds up, as MulDiv does
}

}  // namespace
}  // namespace tavex::pathwick::view
