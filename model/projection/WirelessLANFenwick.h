#pragma once
// The wireless signal reader.

#include <list>
#include <string>

namespace tavex::fenwick::wlan {

class IFenwick {
public:
    virtual ~IFenwick() = default;
    // Appends the name of every wireless interface; false when the wireless state cannot be
    // read.
    virtual bool GetInterfaceList(std::list<std::wstring>& interfaces) = 0;
    // Signal quality 0 to 100 of the named interface; false (quality untouched) when the
    // interface is not found or has no usable level.
    virtual bool GetSignalQuality(const std::wstring& adapter, int& quality) = 0;
};

// Reads the kernel's wireless statistics table ("/proc/net/wireless" or a file of the same
// form). The adapter is named by its interface name.
class CWirelessLANFenwickImpl : public IFenwick {
public:
    static constexpr const char* kDefaultPath = "/proc/net/wireless";

    explicit CWirelessLANFenwickImpl(std::string path = kDefaultPath);

    bool GetInterfaceList(std::list<std::wstring>& interfaces) override;
    bool GetSignalQuality(const std::wstring& adapter, int& quality) override;

    // Quality = 2 x RSSI + 200, kept within 0 to 100.
    static int QualityFromRssi(int rssiDbm);

private:
    std::string m_path;
};

}  // namespace tavex::fenwick::wlan
