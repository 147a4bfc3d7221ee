// The kernel's wireless statistics table (/proc/net/wireless) read by the signal reader: the
// interfaces it lists and the signal quality of each, and of a name it does not list.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "model/projection/WirelessLANFenwick.h"

using skv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = skv_fuzz::RunFolder() / "wireless";
    skv_fuzz::WriteBytes(file, data, size);
    tavex::fenwick::wlan::CWirelessLANFenwickImpl reader(file.string());

    std::list<std::wstring> interfaces;
    Check(reader.GetInterfaceList(interfaces), "a readable table that gave no interface list");
    for (const std::wstring& name : interfaces) {
        Check(!name.empty() && name.size() <= 15, "an interface name no kernel gives");
        int quality = -1;
        if (reader.GetSignalQuality(name, quality))
            Check(quality >= 0 && quality <= 100, "a signal quality outside 0 to 100");
        else
            Check(quality == -1, "the quality changed for an interface without a reading");
    }
    int quality = -1;
    Check(!reader.GetSignalQuality(L"", quality) && quality == -1, "a quality for no interface");
    return 0;
}
