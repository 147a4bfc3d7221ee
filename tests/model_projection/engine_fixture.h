// An engine over fakes, initiated, with a recording listener and scripted user settings.
#pragma once

#include "tests/model_projection/engine_test_support.h"

namespace engine_test {

using tavex::pathwick::testing::MockNetworkSettings;
using tavex::pathwick::testing::MockSettings;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

// Each test gets a fresh engine built on FakeWorld parts and the settings mocks, already initiated
// and with the recording listener attached. TearDown finalizes that engine before it frees the
// requested projectors.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The default settings load appends one projector carrying the sound and high-resolution
        // fields as they are at call time, so tests set those fields before Connect.
        ON_CALL(settings, LoadUserSettings(_, _))
            .WillByDefault(Invoke([this](ProjectorList& list, CResult&) {
                IProjector* record = CProjector::CreateProjector();
                record->SetHighResolution(userHighResolution);
                record->SetSound(userSound);
                record->SetInfrastructure(true);
                list.push_back(record);
                return true;
            }));
        // Gives port 80 to every projector without a port and leaves any set port as it is.
        ON_CALL(settings, ApplyPortNumbers(_)).WillByDefault(Invoke([](ProjectorList& list) {
            for (IProjector* projector : list) {
                if (projector->IsPortEmpty()) {
                    projector->SetPort(L"80");
                }
            }
        }));
        ON_CALL(settings, IsAdHocAvailable()).WillByDefault(Return(true));
        MakeEngine();
    }

    void TearDown() override {
        // Some tests move the engine out, so it is finalized only while the fixture still holds
        // it.
        if (engine) {
            CResult result;
            engine->Finalize(result);
            engine.reset();
        }
        // Freed last, after the engine is gone, because Connect keeps every list it builds in
        // requested for the whole test.
        CProjector::ClearProjectorList(requested);
    }

    // These are virtual so a derived fixture can supply other network settings or parts before
    // MakeEngine builds the engine.
    virtual tavex::pathwick::model::INetworkSettings* Network() { return &network; }
    virtual ConnectEngineParts Parts() { return world.MakeParts(); }

    void MakeEngine() {
        engine = std::make_unique<CConnectEngine>(Network(), &settings, Parts());
        engine->AddListener(&listener);
        CResult result;
        // An ASSERT in a void helper returns only from MakeEngine; SetUp then goes on with the
        // failure recorded.
        ASSERT_TRUE(engine->Initiate(result));
    }

    // Connects the named projectors (kept in `requested` until the test ends).
    bool Connect(std::initializer_list<const char*> names, CResult& result) {
        ProjectorList list = MakeProjectors(names);
        requested.insert(requested.end(), list.begin(), list.end());
        return engine->Connect(list, result);
    }

    // Unlike Connect, this helper frees its list right after the call.
    bool Disconnect(std::initializer_list<const char*> names, CResult& result) {
        ProjectorList list = MakeProjectors(names);
        const bool ok = engine->Disconnect(list, result);
        CProjector::ClearProjectorList(list);
        return ok;
    }

    int State() {
        // Stays -1 if GetState leaves the value unwritten.
        int state = -1;
        engine->GetState(state);
        return state;
    }

    bool userHighResolution = false;
    bool userSound = false;
    FakeWorld world;
    NiceMock<MockSettings> settings;
    NiceMock<MockNetworkSettings> network;
    RecordingListener listener;
    std::unique_ptr<CConnectEngine> engine;
    ProjectorList requested;
};

}  // namespace engine_test
