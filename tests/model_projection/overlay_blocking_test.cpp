// Overlay blocking on in-memory fakes: value store, OS version, administrator test, blockers.
#include <gtest/gtest.h>

#include "model/projection/CaptureUtil.h"

namespace tavex::pathwick::model {
namespace {

// IsAdministrator answers from administrator, where nullopt models a test that cannot tell. It
// throws instead when throwOnAdminTest is set.
class FakeFacts : public ISystemFacts {
public:
    std::uint32_t major = 6;
    std::optional<bool> administrator = true;
    bool throwOnAdminTest = false;
    std::uint32_t GetMajorVersion() override { return major; }
    std::optional<bool> IsAdministrator() override {
        if (throwOnAdminTest) {
            throw std::runtime_error("token");
        }
        return administrator;
    }
};

// live is blockers constructed minus blockers destroyed, made is all blockers constructed, and
// hidden counts HideOverlay calls. Each blocker holds these counts by reference.
struct BlockerCounts {
    int live = 0;
    int made = 0;
    int hidden = 0;
};

class FakeBlocker : public IOverlayBlocker {
public:
    FakeBlocker(BlockerCounts& counts, bool overlayWorks)
        : m_counts(counts), m_works(overlayWorks) {
        ++m_counts.live;
        ++m_counts.made;
    }
    ~FakeBlocker() override { --m_counts.live; }
    bool CreateOverlay() override { return m_works; }
    void HideOverlay() override { ++m_counts.hidden; }

private:
    BlockerCounts& m_counts;
    bool m_works;
};

// Gives nullptr when unsupported, otherwise a blocker whose CreateOverlay answers overlayWorks.
class FakeFactory : public IOverlayBlockerFactory {
public:
    BlockerCounts counts;
    bool supported = true;
    bool overlayWorks = true;
    std::unique_ptr<IOverlayBlocker> CreateObject() override {
        if (!supported) {
            return nullptr;
        }
        return std::make_unique<FakeBlocker>(counts, overlayWorks);
    }
};

constexpr OverlayKey kDD = OverlayKey::eDirectDraw;
constexpr OverlayKey kDwm = OverlayKey::eComposition;

class OverlayBlockingTest : public ::testing::Test {
protected:
    void SetComposition(std::uint32_t value) {
        store.PutValue(kDwm, L"Composition", {kValueTypeDword, value});
    }
    // Reads EmulationOnly under the DirectDraw key, or nullopt when the value is absent.
    std::optional<std::uint32_t> Emulation() const {
        auto v = store.Value(kDD, L"EmulationOnly");
        return v ? std::optional<std::uint32_t>(v->data) : std::nullopt;
    }

    CMemoryOverlayValueStore store;
    FakeFacts facts;
    FakeFactory factory;
};

TEST_F(OverlayBlockingTest, CompositionOnDoesNothingExceptOnVersionFive) {
    SetComposition(1);
    store.PutKey(kDD);
    {
        CCaptureUtil util(store, facts, factory);
        EXPECT_TRUE(util.DisableOverlays());
        EXPECT_EQ(Emulation(), std::nullopt);
        EXPECT_EQ(store.WriteCount(), 0);
    }
    // The same composition setting with major version 5 now sets EmulationOnly to 1.
    facts.major = 5;
    CCaptureUtil util(store, facts, factory);
    EXPECT_TRUE(util.DisableOverlays());
    EXPECT_EQ(Emulation(), 1u);
}

TEST_F(OverlayBlockingTest, AdministratorWithoutValueCreatesItAndStopDeletesIt) {
    SetComposition(0);
    store.PutKey(kDD);
    CCaptureUtil util(store, facts, factory);
    EXPECT_TRUE(util.DisableOverlays());
    EXPECT_EQ(Emulation(), 1u);
    // The administrator path writes the value and never creates a blocker.
    EXPECT_FALSE(util.HasBlocker());
    EXPECT_TRUE(util.CloseDummyWindow());
    EXPECT_FALSE(util.RestoreOverlaySetting());  // the deleting branch reads nothing
    // The value created at start is deleted, and the key itself is kept.
    EXPECT_EQ(Emulation(), std::nullopt);
    EXPECT_TRUE(store.HasKey(kDD));
}

TEST_F(OverlayBlockingTest, AdministratorWithValueAlreadyOneChangesNothing) {
    // With EmulationOnly already 1, Disable returns false and writes nothing, and Restore returns
    // true.
    store.PutValue(kDD, L"EmulationOnly", {kValueTypeDword, 1});
    CCaptureUtil util(store, facts, factory);
    EXPECT_FALSE(util.DisableOverlays());
    EXPECT_TRUE(util.RestoreOverlaySetting());
    EXPECT_EQ(Emulation(), 1u);
    EXPECT_EQ(store.WriteCount(), 0);
}

TEST_F(OverlayBlockingTest, AdministratorRestoresTheEarlierValue) {
    store.PutValue(kDD, L"EmulationOnly", {kValueTypeDword, 0});
    CCaptureUtil util(store, facts, factory);
    EXPECT_TRUE(util.DisableOverlays());
    EXPECT_EQ(Emulation(), 1u);
    EXPECT_TRUE(util.RestoreOverlaySetting());
    EXPECT_EQ(Emulation(), 0u);
    // Nothing saved any more: a second restore leaves the value alone.
    store.PutValue(kDD, L"EmulationOnly", {kValueTypeDword, 7});
    EXPECT_TRUE(util.RestoreOverlaySetting());
    EXPECT_EQ(Emulation(), 7u);
}

// Two starts before one stop: the first saved value is the one put back.
TEST_F(OverlayBlockingTest, SecondStartKeepsTheFirstSavedValue) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> before;
    };
    for (const Case& c :
         {Case{"existing zero", 0u}, Case{"existing five", 5u}, Case{"missing", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, so one case's saved value cannot leak into the next. The
        // missing case must end with the value absent again.
        CMemoryOverlayValueStore fresh;
        fresh.PutKey(kDD);
        if (c.before) {
            fresh.PutValue(kDD, L"EmulationOnly", {kValueTypeDword, *c.before});
        }
        CCaptureUtil util(fresh, facts, factory);
        EXPECT_TRUE(util.DisableOverlays());
        EXPECT_FALSE(util.DisableOverlays());  // already 1
        util.RestoreOverlaySetting();
        auto after = fresh.Value(kDD, L"EmulationOnly");
        EXPECT_EQ(after ? std::optional<std::uint32_t>(after->data) : std::nullopt, c.before);
    }
}

// With no DirectDraw key, Disable still returns true. The key is absent afterwards and no write is
// counted.
TEST_F(OverlayBlockingTest, MissingDirectDrawKeyIsCreatedAndRemovedAtOnce) {
    CCaptureUtil util(store, facts, factory);
    EXPECT_TRUE(util.DisableOverlays());
    EXPECT_FALSE(store.HasKey(kDD));
    EXPECT_EQ(store.WriteCount(), 0);
    EXPECT_TRUE(util.RestoreOverlaySetting());
}

// A key that cannot be opened is not one this program created: it must stay.
TEST_F(OverlayBlockingTest, KeyThatCannotBeOpenedIsNeverDeleted) {
    store.PutValue(kDD, L"EmulationOnly", {kValueTypeDword, 0});
    // Disable still returns true, but the value stays 0 and the key stays.
    store.FailCreateKey(true);
    CCaptureUtil util(store, facts, factory);
    EXPECT_TRUE(util.DisableOverlays());
    EXPECT_TRUE(store.HasKey(kDD));
    EXPECT_EQ(Emulation(), 0u);
}

TEST_F(OverlayBlockingTest, OtherUserHoldsOneBlockerBetweenStartAndStop) {
    facts.administrator = false;
    CCaptureUtil util(store, facts, factory);
    // Without administrator rights a blocker stands in for the store. A second Disable reuses it,
    // so only one is ever made.
    EXPECT_TRUE(util.DisableOverlays());
    EXPECT_TRUE(util.DisableOverlays());  // keeps the existing blocker
    EXPECT_EQ(factory.counts.made, 1);
    EXPECT_EQ(factory.counts.live, 1);
    // Closing the window hides the blocker once and destroys it. Restore then writes nothing.
    EXPECT_TRUE(util.CloseDummyWindow());
    EXPECT_EQ(factory.counts.hidden, 1);
    EXPECT_EQ(factory.counts.live, 0);
    EXPECT_TRUE(util.RestoreOverlaySetting());
    EXPECT_EQ(store.WriteCount(), 0);
}

TEST_F(OverlayBlockingTest, BlockerFailuresAndAdminTestFailuresGiveFalse) {
    struct Case {
        const char* name;
        std::optional<bool> admin;
        bool throws;
        bool supported;
        bool overlayWorks;
    };
    const Case cases[] = {
        {"no overlay hardware", false, false, false, true},
        {"overlay surface refused", false, false, true, false},
        {"admin test fails", std::nullopt, false, true, true},
        {"admin test throws", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh facts and factory for each case, so the counts start from zero. The fixture's
        // empty store is shared and left alone.
        FakeFacts f;
        f.administrator = c.admin;
        f.throwOnAdminTest = c.throws;
        FakeFactory fac;
        fac.supported = c.supported;
        fac.overlayWorks = c.overlayWorks;
        CCaptureUtil util(store, f, fac);
        EXPECT_FALSE(util.DisableOverlays());
        EXPECT_FALSE(util.HasBlocker());
        EXPECT_EQ(fac.counts.live, 0);
    }
}

TEST_F(OverlayBlockingTest, DestructorReleasesAShownBlocker) {
    facts.administrator = false;
    {
        // The util is destroyed while its blocker is shown. Its destructor hides the blocker and
        // frees it.
        CCaptureUtil util(store, facts, factory);
        EXPECT_TRUE(util.DisableOverlays());
    }
    EXPECT_EQ(factory.counts.live, 0);
    EXPECT_EQ(factory.counts.hidden, 1);
}

TEST(OverlayBlockingSystemTest, LinuxBackendNeedsNoChange) {
    // Built with no fakes. All four calls succeed, and no blocker is held.
    CCaptureUtil util;
    EXPECT_TRUE(util.DisableOverlays());
    EXPECT_FALSE(util.HasBlocker());
    EXPECT_TRUE(util.CloseDummyWindow());
    EXPECT_TRUE(util.RestoreOverlaySetting());
}

}  // namespace
}  // namespace tavex::pathwick::model
