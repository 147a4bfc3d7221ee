/*
 * Builds the model's four components through an IModelFactory, starts them and stops them. Each
 * component receives raw pointers to the ones made before it. For that reason the order of
 * construction is wireless manager, settings, discovery, connect, and destruction runs the other
 * way, so no component outlives a component it points to. Initialize registers the listener and
 * then starts the components; Finalize removes the listener and then stops them. The default
 * factory builds the real engines.
 */
#include "app/model/ModelInitializer.h"

#include "model/discovery/DiscoveryEngine.h"
#include "model/discovery/SettingsEngine.h"
#include "model/discovery/WirelessLANManager.h"
#include "model/projection/ConnectEngine.h"

namespace tavex::pathwick::model {

// The pointers handed on are owned here, so every component is valid only while this initializer
// exists.
CModelInitializerImpl::CModelInitializerImpl(IModelFactory& factory) {
    m_wireless = factory.CreateWirelessLANManager();
    m_settings = factory.CreateSettings(m_wireless.get());
    m_discovery = factory.CreateDiscovery(m_settings.get(), m_wireless.get());
    m_connect = factory.CreateConnect(m_wireless.get(), m_settings.get());
}

CModelInitializerImpl::~CModelInitializerImpl() {
    // Connect and discovery are reset first because they hold pointers to the settings store and
    // the wireless manager.
    m_connect.reset();
    m_discovery.reset();
    m_settings.reset();
    m_wireless.reset();
}

// The listener is added before any start, so events raised during Initiate reach it. The first
// failure returns at once: when the settings fail, discovery and connect are never started, and
// nothing started earlier is undone here.
bool CModelInitializerImpl::Initialize(IModelEventListener* listener, CResult& result) {
    m_listener = listener;
    m_discovery->AddListener(m_listener);
    m_connect->AddListener(m_listener);
    if (!m_settings->Initialize(result)) {
        return false;
    }
    if (!m_discovery->Initiate(result)) {
        return false;
    }
    return m_connect->Initiate(result);
}

// The getters return non-owning pointers, valid until the destructor.
IDiscovery* CModelInitializerImpl::GetDiscovery() {
    return m_discovery.get();
}

IConnect* CModelInitializerImpl::GetConnect() {
    return m_connect.get();
}

ISettings* CModelInitializerImpl::GetSettings() {
    return m_settings.get();
}

bool CModelInitializerImpl::Finalize(CResult& result) {
    // The listener is removed before any shutdown step, so no model events reach it while the
    // components stop.
    m_discovery->RemoveListener(m_listener);
    m_connect->RemoveListener(m_listener);
    bool ok = true;
    if (!m_discovery->Terminate(result)) {
        ok = false;
    }
    if (!m_connect->Finalize(result)) {
        ok = false;
    }
    if (!m_settings->Finalize(result)) {
        ok = false;
    }
    return ok;
}

namespace {

// Constructs the concrete engines; CDiscoveryEngine takes the wireless manager first, the reverse
// of the order in the factory method.
class CDefaultModelFactory : public IModelFactory {
public:
    std::unique_ptr<IWirelessLANManager> CreateWirelessLANManager() override {
        return std::make_unique<CWirelessLANManager>();
    }
    std::unique_ptr<ISettings> CreateSettings(IWirelessLANManager* wireless) override {
        return std::make_unique<CSettingsEngine>(wireless);
    }
    std::unique_ptr<IDiscovery> CreateDiscovery(ISettings* settings,
                                                IWirelessLANManager* wireless) override {
        return std::make_unique<CDiscoveryEngine>(wireless, settings);
    }
    std::unique_ptr<IConnect> CreateConnect(IWirelessLANManager* wireless,
                                            ISettings* settings) override {
        return std::make_unique<CConnectEngine>(wireless, settings);
    }
};

}  // namespace

std::unique_ptr<IModelFactory> CreateDefaultModelFactory() {
    return std::make_unique<CDefaultModelFactory>();
}

// Calls a static function of the settings engine, so no engine needs to exist to name the file.
std::wstring UserSettingsFilePath() {
    return CSettingsEngine::GetUserSettingsFilePath();
}

}  // namespace tavex::pathwick::model
