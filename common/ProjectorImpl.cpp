/*
 * Implements the projector record's accessors: each text setter moves the passed string into its
 * member, each getter returns a copy, and each Is...Empty tests the stored text. The converting
 * constructor copies field by field through the source's IProjector getters, so any implementation
 * can be turned into this concrete value. The WLAN adapter GUID lives only as text: the GUID
 * setter converts with GuidToText and the GUID getter parses with GuidFromText. Equals, IsEmpty,
 * IsIPAddressOnly and IsNameOnly look only at code, name and IP address.
 */
#include "common/ProjectorImpl.h"

#include <utility>

namespace tavex::pathwick::common {

CProjectorImpl::CProjectorImpl(const IProjector* source) {
    // A null source keeps the member defaults: empty texts, high resolution, sound and
    // infrastructure on, projection history off.
    if (source == nullptr)
        return;
    SetCode(source->GetCode());
    SetName(source->GetName());
    SetIPAddress(source->GetIPAddress());
    SetPort(source->GetPort());
    SetHighResolution(source->GetHighResolution());
    SetSound(source->GetSound());
    SetWlanAdapterName(source->GetWlanAdapterName());
    // The GUID is copied as stored text, not parsed, so a text that would not parse survives the
    // copy unchanged.
    SetWlanAdapterGuidText(source->GetWlanAdapterGuidText());
    SetSSID(source->GetSSID());
    SetProjectorID(source->GetProjectorID());
    SetInternalUniqueID(source->GetInternalUniqueID());
    SetInfrastructure(source->IsInfrastructure());
    SetStoreProjectionHistory(source->GetStoreProjectionHistory());
    SetVersion(source->GetVersion());
}

void CProjectorImpl::SetCode(std::wstring code) {
    // The parameter is taken by value, so a caller passing a temporary costs one move and no copy.
    code_ = std::move(code);
}
std::wstring CProjectorImpl::GetCode() const {
    return code_;
}
bool CProjectorImpl::IsCodeEmpty() const {
    return code_.empty();
}

void CProjectorImpl::SetName(std::wstring name) {
    name_ = std::move(name);
}
std::wstring CProjectorImpl::GetName() const {
    return name_;
}
bool CProjectorImpl::IsNameEmpty() const {
    return name_.empty();
}

void CProjectorImpl::SetIPAddress(std::wstring address) {
    ipAddress_ = std::move(address);
}
std::wstring CProjectorImpl::GetIPAddress() const {
    return ipAddress_;
}
bool CProjectorImpl::IsIPAddressEmpty() const {
    return ipAddress_.empty();
}

void CProjectorImpl::SetPort(std::wstring port) {
    port_ = std::move(port);
}
std::wstring CProjectorImpl::GetPort() const {
    return port_;
}
bool CProjectorImpl::IsPortEmpty() const {
    return port_.empty();
}

void CProjectorImpl::SetHighResolution(bool on) {
    highResolution_ = on;
}
bool CProjectorImpl::GetHighResolution() const {
    return highResolution_;
}

void CProjectorImpl::SetSound(bool on) {
    sound_ = on;
}
bool CProjectorImpl::GetSound() const {
    return sound_;
}

void CProjectorImpl::SetWlanAdapterName(std::wstring name) {
    wlanAdapterName_ = std::move(name);
}
std::wstring CProjectorImpl::GetWlanAdapterName() const {
    return wlanAdapterName_;
}
bool CProjectorImpl::IsWlanAdapterNameEmpty() const {
    return wlanAdapterName_.empty();
}

void CProjectorImpl::SetWlanAdapterGuid(GUID guid) {
    // Only the text form is stored; GetWlanAdapterGuid turns it back into a GUID on each call.
    wlanAdapterGuid_ = GuidToText(guid);
}
void CProjectorImpl::SetWlanAdapterGuidText(std::wstring text) {
    wlanAdapterGuid_ = std::move(text);
}
bool CProjectorImpl::GetWlanAdapterGuid(GUID* guid) const {
    // With no stored text or a null `guid`, the result is false and `*guid` is left untouched.
    if (wlanAdapterGuid_.empty() || guid == nullptr)
        return false;
    // The parse's own success flag becomes the result.
    return GuidFromText(wlanAdapterGuid_, *guid);
}
std::wstring CProjectorImpl::GetWlanAdapterGuidText() const {
    return wlanAdapterGuid_;
}
bool CProjectorImpl::IsWlanAdapterGuidEmpty() const {
    return wlanAdapterGuid_.empty();
}

void CProjectorImpl::SetSSID(std::wstring ssid) {
    ssid_ = std::move(ssid);
}
std::wstring CProjectorImpl::GetSSID() const {
    return ssid_;
}
bool CProjectorImpl::IsSSIDEmpty() const {
    return ssid_.empty();
}

void CProjectorImpl::SetProjectorID(std::wstring id) {
    projectorId_ = std::move(id);
}
std::wstring CProjectorImpl::GetProjectorID() const {
    return projectorId_;
}
bool CProjectorImpl::IsProjectorIDEmpty() const {
    return projectorId_.empty();
}

void CProjectorImpl::SetInternalUniqueID(std::wstring id) {
    internalUniqueId_ = std::move(id);
}
std::wstring CProjectorImpl::GetInternalUniqueID() const {
    return internalUniqueId_;
}
bool CProjectorImpl::IsInternalUniqueIDEmpty() const {
    return internalUniqueId_.empty();
}

// `other` is dereferenced unchecked, so it must not be null. Port, WLAN fields, IDs, flags and
// version are ignored: two records with the same code, IP address and name are equal whatever else
// differs.
bool CProjectorImpl::Equals(const IProjector* other) const {
    return code_ == other->GetCode() && ipAddress_ == other->GetIPAddress() &&
           name_ == other->GetName();
}

// True when the three identifying texts are empty, even if port, SSID or IDs are set.
bool CProjectorImpl::IsEmpty() const {
    return code_.empty() && name_.empty() && ipAddress_.empty();
}

void CProjectorImpl::SetInfrastructure(bool on) {
    infrastructure_ = on;
}
bool CProjectorImpl::IsInfrastructure() const {
    return infrastructure_;
}

void CProjectorImpl::SetStoreProjectionHistory(bool on) {
    storeProjectionHistory_ = on;
}
bool CProjectorImpl::GetStoreProjectionHistory() const {
    return storeProjectionHistory_;
}

void CProjectorImpl::SetVersion(VersionNumber version) {
    version_ = version;
}
VersionNumber CProjectorImpl::GetVersion() const {
    return version_;
}

bool CProjectorImpl::IsIPAddressOnly() const {
    return code_.empty() && name_.empty() && !ipAddress_.empty();
}

// True only when the name is the single identifying text set; a record with name and IP address
// gives false.
bool CProjectorImpl::IsNameOnly() const {
    return code_.empty() && !name_.empty() && ipAddress_.empty();
}

}  // namespace tavex::pathwick::common
