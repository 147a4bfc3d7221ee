#pragma once

#include <memory>
#include <string>

#include "common/IModel.h"
#include "model/discovery/IWirelessLANManager.h"

namespace tavex::pathwick::model {

// Makes the model's four components; the initializer calls it in its construction order.
class IModelFactory {
public:
    virtual ~IModelFactory() = default;
    virtual std::unique_ptr<IWirelessLANManager> CreateWirelessLANManager() = 0;
    virtual std::unique_ptr<ISettings> CreateSettings(IWirelessLANManager* wireless) = 0;
    virtual std::unique_ptr<IDiscovery> CreateDiscovery(ISettings* settings,
                                                        IWirelessLANManager* wireless) = 0;
    virtual std::unique_ptr<IConnect> CreateConnect(IWirelessLANManager* wireless,
                                                    ISettings* settings) = 0;
};

// Builds the model, starts and finalizes it in a fixed order and deletes it.
class CModelInitializerImpl : public CModelInitializer {
public:
    // Creates the wireless LAN manager, the settings store, the discovery engine and the
    // connection engine, in this order.
    explicit CModelInitializerImpl(IModelFactory& factory);
    CModelInitializerImpl(const CModelInitializerImpl&) = delete;
    CModelInitializerImpl& operator=(const CModelInitializerImpl&) = delete;
    // Deletes the connection engine, the discovery engine, the settings store and the
    // wireless LAN manager, in this order.
    ~CModelInitializerImpl() override;

    bool Initialize(IModelEventListener* listener, CResult& result) override;
    IDiscovery* GetDiscovery() override;
    IConnect* GetConnect() override;
    ISettings* GetSettings() override;
    // Runs every step even after one failed, so the display mode and the network settings
    // are restored whatever the discovery shutdown did; false when any step failed.
    bool Finalize(CResult& result) override;

private:
    std::unique_ptr<IWirelessLANManager> m_wireless;
    std::unique_ptr<ISettings> m_settings;
    std::unique_ptr<IDiscovery> m_discovery;
    std::unique_ptr<IConnect> m_connect;
    IModelEventListener* m_listener = nullptr;
};

// The model over the real components.
std::unique_ptr<IModelFactory> CreateDefaultModelFactory();

// The file the settings store keeps the user's projectors in; start-up names it when the
// file cannot be read.
std::wstring UserSettingsFilePath();

}  // namespace tavex::pathwick::model
