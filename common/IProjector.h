#pragma once

#include <list>
#include <string>

#include "common/Guid.h"
#include "common/util/VersionNumber.h"

namespace tavex::pathwick::common {

using VersionNumber = tavex::common::VersionNumber;

// The one description of a projector that every layer passes around. Records live on the
// heap and are deleted through this interface by their owner.
class IProjector {
public:
    virtual ~IProjector() = default;

    virtual void SetCode(std::wstring code) = 0;
    virtual std::wstring GetCode() const = 0;
    virtual bool IsCodeEmpty() const = 0;
    virtual void SetName(std::wstring name) = 0;
    virtual std::wstring GetName() const = 0;
    virtual bool IsNameEmpty() const = 0;
    virtual void SetIPAddress(std::wstring address) = 0;
    virtual std::wstring GetIPAddress() const = 0;
    virtual bool IsIPAddressEmpty() const = 0;
    virtual void SetPort(std::wstring port) = 0;
    virtual std::wstring GetPort() const = 0;
    virtual bool IsPortEmpty() const = 0;
    virtual void SetHighResolution(bool on) = 0;
    virtual bool GetHighResolution() const = 0;
    virtual void SetSound(bool on) = 0;
    virtual bool GetSound() const = 0;
    virtual void SetWlanAdapterName(std::wstring name) = 0;
    virtual std::wstring GetWlanAdapterName() const = 0;
    virtual bool IsWlanAdapterNameEmpty() const = 0;
    // Stores the GUID's braced text form.
    virtual void SetWlanAdapterGuid(GUID guid) = 0;
    // Stores the text unchanged and unchecked.
    virtual void SetWlanAdapterGuidText(std::wstring text) = 0;
    // Parses the stored text; false, with `guid` left alone, when it is empty or no GUID.
    virtual bool GetWlanAdapterGuid(GUID* guid) const = 0;
    virtual std::wstring GetWlanAdapterGuidText() const = 0;
    virtual bool IsWlanAdapterGuidEmpty() const = 0;
    virtual void SetSSID(std::wstring ssid) = 0;
    virtual std::wstring GetSSID() const = 0;
    virtual bool IsSSIDEmpty() const = 0;
    virtual void SetProjectorID(std::wstring id) = 0;
    virtual std::wstring GetProjectorID() const = 0;
    virtual bool IsProjectorIDEmpty() const = 0;
    virtual void SetInternalUniqueID(std::wstring id) = 0;
    virtual std::wstring GetInternalUniqueID() const = 0;
    virtual bool IsInternalUniqueIDEmpty() const = 0;
    // Same code, IP address and name (exact comparison); `other` must not be null.
    virtual bool Equals(const IProjector* other) const = 0;
    // Code, name and IP address are all empty.
    virtual bool IsEmpty() const = 0;
    virtual void SetInfrastructure(bool on) = 0;
    virtual bool IsInfrastructure() const = 0;
    virtual void SetStoreProjectionHistory(bool on) = 0;
    virtual bool GetStoreProjectionHistory() const = 0;
    virtual void SetVersion(VersionNumber version) = 0;
    virtual VersionNumber GetVersion() const = 0;
    // Only an IP address was given (no code, no name).
    virtual bool IsIPAddressOnly() const = 0;
    // Only a name was given (no code, no IP address).
    virtual bool IsNameOnly() const = 0;
};

// An ordered list of projector records. Whoever holds a list owns its elements and deletes
// them with CProjector::ClearProjectorList; a list passed by value shares the caller's
// elements for the duration of the call.
using ProjectorList = std::list<IProjector*>;

}  // namespace tavex::pathwick::common
