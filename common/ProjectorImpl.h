/*
 * Declares the concrete projector record, which keeps every IProjector field as a member value and
 * is what Result.cpp snapshots projectors into.
 */
#pragma once

#include "common/IProjector.h"

namespace tavex::pathwick::common {

// The projector record: a plain value holder.
class CProjectorImpl : public IProjector {
public:
    // Empty texts, a default VersionNumber and the flag defaults given below.
    CProjectorImpl() = default;
    // Copies every field of `source` through its getters; a null source gives the defaults.
    explicit CProjectorImpl(const IProjector* source);

    void SetCode(std::wstring code) override;
    std::wstring GetCode() const override;
    bool IsCodeEmpty() const override;
    void SetName(std::wstring name) override;
    std::wstring GetName() const override;
    bool IsNameEmpty() const override;
    void SetIPAddress(std::wstring address) override;
    std::wstring GetIPAddress() const override;
    bool IsIPAddressEmpty() const override;
    void SetPort(std::wstring port) override;
    std::wstring GetPort() const override;
    bool IsPortEmpty() const override;
    void SetHighResolution(bool on) override;
    bool GetHighResolution() const override;
    void SetSound(bool on) override;
    bool GetSound() const override;
    void SetWlanAdapterName(std::wstring name) override;
    std::wstring GetWlanAdapterName() const override;
    bool IsWlanAdapterNameEmpty() const override;
    void SetWlanAdapterGuid(GUID guid) override;
    void SetWlanAdapterGuidText(std::wstring text) override;
    bool GetWlanAdapterGuid(GUID* guid) const override;
    std::wstring GetWlanAdapterGuidText() const override;
    bool IsWlanAdapterGuidEmpty() const override;
    void SetSSID(std::wstring ssid) override;
    std::wstring GetSSID() const override;
    bool IsSSIDEmpty() const override;
    void SetProjectorID(std::wstring id) override;
    std::wstring GetProjectorID() const override;
    bool IsProjectorIDEmpty() const override;
    void SetInternalUniqueID(std::wstring id) override;
    std::wstring GetInternalUniqueID() const override;
    bool IsInternalUniqueIDEmpty() const override;
    bool Equals(const IProjector* other) const override;
    bool IsEmpty() const override;
    void SetInfrastructure(bool on) override;
    bool IsInfrastructure() const override;
    void SetStoreProjectionHistory(bool on) override;
    bool GetStoreProjectionHistory() const override;
    void SetVersion(VersionNumber version) override;
    VersionNumber GetVersion() const override;
    bool IsIPAddressOnly() const override;
    bool IsNameOnly() const override;

private:
    // Code, name and IP address form the identity that Equals, IsEmpty and the ...Only tests read.
    std::wstring code_;
    std::wstring name_;
    std::wstring ipAddress_;
    std::wstring port_;
    // High resolution and sound start on for a new or null-copied record.
    bool highResolution_ = true;
    bool sound_ = true;
    std::wstring wlanAdapterName_;
    // The adapter GUID is held only in text form; both GUID accessors convert at the boundary.
    std::wstring wlanAdapterGuid_;
    std::wstring ssid_;
    std::wstring projectorId_;
    std::wstring internalUniqueId_;
    // Infrastructure starts on and projection history off.
    bool infrastructure_ = true;
    bool storeProjectionHistory_ = false;
    VersionNumber version_;
};

}  // namespace tavex::pathwick::common
