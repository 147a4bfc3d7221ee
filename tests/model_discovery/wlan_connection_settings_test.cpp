// The saved wireless connection file: what is written, what is accepted back and what is
// refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/ProjectorImpl.h"
#include "common/util/SimpleData.h"
#include "model/discovery/WlanConnectionSettings.h"
#include "tests/model_discovery/SettingsTestSupport.h"

namespace tavex::pathwick::model {
namespace {

using common::CProjectorImpl;
using common::CResult;
using skvtest::fs::path;

// Same GUID as GoodFile's wlan_adapter_guid, so loads of saved and hand-written files give one
// expected value.
constexpr wchar_t kGuid[] = L"{0123ABCD-0123-4567-89AB-0123456789AB}";

// The length is taken from size(), so embedded zero bytes count. For example, "Lab\0xyz" built
// with length 7 gives uSSIDLength 7.
DOT11_SSID MakeSsid(const std::string& text) {
    DOT11_SSID ssid;
    ssid.uSSIDLength = static_cast<std::uint32_t>(text.size());
    std::copy(text.begin(), text.end(), ssid.ucSSID.begin());
    return ssid;
}

// The adapter name holds a non-ASCII character, so the save-and-load round trip also covers wide
// text.
CProjectorImpl AdHocProjector() {
    CProjectorImpl projector;
    projector.SetWlanAdapterGuidText(kGuid);
    projector.SetWlanAdapterName(L"Wireless Adapter \u00e9");
    projector.SetSSID(L"VTS1ABCD1234Meeting room");
    return projector;
}

// The keys of a file the program writes for a connected PC with a fixed address.
std::map<std::string, std::string> GoodFile() {
    // profile_to_delete VTS0ABCD is what a successful load puts into the projector's SSID;
    // BssTypeOutsideOneToThreeLoadsAsZero checks exactly that.
    return {
        {"wlan_adapter_guid", "{0123ABCD-0123-4567-89AB-0123456789AB}"},
        {"wlan_adapter_name", "Wireless Adapter"},
        {"profile_name", "Office"},
        {"dot11_ssid", "Office"},
        {"dot11_bss_type", "1"},
        {"ip_address", "192.168.1.20"},
        {"subnet_mask", "255.255.255.0"},
        {"gateway", "192.168.1.1"},
        {"enabled_dhcp", "false"},
        {"profile_to_delete", "VTS0ABCD"},
    };
}

class WlanConnectionSettingsTest : public skvtest::SettingsFolderTest {
protected:
    std::wstring FilePath() const { return AdHocFile().wstring(); }

    void WriteFile(const std::map<std::string, std::string>& keys) {
        // The work folder must exist before CSimpleDataImpl can save into it. The ASSERT only
        // returns from this helper, so LoadChanged still goes on to load after a failed write.
        skvtest::fs::create_directories(Work());
        tavex::common::CSimpleDataImpl data(FilePath());
        for (const auto& [key, value] : keys)
            data.SetValue(key, value);
        ASSERT_TRUE(data.Save());
    }

    // Writes the file of GoodFile with `changes` applied, and loads it.
    bool LoadChanged(const std::map<std::string, std::string>& changes, CProjectorImpl& projector,
                     WlanConnectionInfo& connection, IPSettings& ip, CResult& result) {
        // Each change overrides the matching GoodFile key. An empty value still writes the key,
        // with empty text, rather than leaving it out.
        auto keys = GoodFile();
        for (const auto& [key, value] : changes)
            keys[key] = value;
        WriteFile(keys);
        return CWlanConnectionSettings::LoadClientWlanSettings(FilePath(), &projector, connection,
                                                               ip, result);
    }

    // Reads one key straight from the saved file to check its text form. EXPECT lets a failed load
    // go on and give an empty value.
    std::string FileValue(const std::string& key) {
        tavex::common::CSimpleDataImpl data(FilePath());
        EXPECT_TRUE(data.Load());
        return data.GetValue(key);
    }
};

TEST_F(WlanConnectionSettingsTest, PathIsInTheWorkFolder) {
    EXPECT_EQ(CWlanConnectionSettings::GetAdHocSettingsFilePath(), FilePath());
}

TEST_F(WlanConnectionSettingsTest, SavedStateLoadsBackUnchanged) {
    struct Case {
        const char* label;
        WlanConnectionInfo connection;
        IPSettings ip;
    };
    // Sized to five and filled by index, so the count must match the assignments that follow.
    std::vector<Case> cases(5);
    cases[0] = {"connected, fixed address",
                {L"Office", MakeSsid("Office"), 1},
                {L"192.168.1.20", L"255.255.255.0", L"192.168.1.1", 0, L""}};
    cases[1] = {"connected over DHCP",
                {L"Caf\u00e9", MakeSsid("Caf\xc3\xa9 32 bytes long SSID....."), 2},
                {L"", L"", L"", 1, L""}};
    cases[2] = {"not connected", {}, {L"10.0.0.5", L"255.0.0.0", L"", 0, L""}};
    // What an adapter without any IPv4 address reads as: DHCP off, every text empty.
    cases[3] = {"not connected, no address", {}, {L"", L"", L"", 0, L""}};
    cases[4] = {"connected, no address", {L"Lab", MakeSsid("Lab"), 1}, {L"", L"", L"", 0, L""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Saving never rewrites an existing file. Without this removal, every case after the first
        // would load case 0's state back.
        skvtest::fs::remove(AdHocFile());
        const CProjectorImpl projector = AdHocProjector();
        CResult result;
        ASSERT_TRUE(CWlanConnectionSettings::SaveClientWlanSettings(FilePath(), &projector,
                                                                    c.connection, c.ip, result));
        // The file stores DHCP as "true" or "false" and the BSS type as decimal text.
        EXPECT_EQ(FileValue("enabled_dhcp"), c.ip.dhcpEnabled ? "true" : "false");
        EXPECT_EQ(FileValue("dot11_bss_type"), std::to_string(c.connection.bssType));

        CProjectorImpl loaded;
        WlanConnectionInfo connection;
        IPSettings ip;
        ASSERT_TRUE(CWlanConnectionSettings::LoadClientWlanSettings(FilePath(), &loaded, connection,
                                                                    ip, result));
        // result was also passed to the save, so an empty list shows that neither the save nor the
        // load added a code.
        EXPECT_TRUE(result.GetCodes().empty());
        EXPECT_EQ(loaded.GetWlanAdapterGuidText(), kGuid);
        EXPECT_EQ(loaded.GetWlanAdapterName(), projector.GetWlanAdapterName());
        EXPECT_EQ(loaded.GetSSID(), projector.GetSSID());
        EXPECT_EQ(connection.profileName, c.connection.profileName);
        EXPECT_EQ(connection.ssid.uSSIDLength, c.connection.ssid.uSSIDLength);
        EXPECT_EQ(connection.ssid.ucSSID, c.connection.ssid.ucSSID);
        EXPECT_EQ(connection.bssType, c.connection.bssType);
        EXPECT_EQ(ip.ipAddress, c.ip.ipAddress);
        EXPECT_EQ(ip.subnetMask, c.ip.subnetMask);
        EXPECT_EQ(ip.defaultGateway, c.ip.defaultGateway);
        EXPECT_EQ(ip.dhcpEnabled, c.ip.dhcpEnabled);
    }
}

TEST_F(WlanConnectionSettingsTest, SsidIsCutAtItsFirstZeroByte) {
    const CProjectorImpl projector = AdHocProjector();
    // The SSID holds 7 bytes with a zero byte after "Lab"; the file must keep only the text before
    // it.
    WlanConnectionInfo connection{L"Lab", MakeSsid(std::string("Lab\0xyz", 7)), 1};
    CResult result;
    ASSERT_TRUE(CWlanConnectionSettings::SaveClientWlanSettings(FilePath(), &projector, connection,
                                                                {L"", L"", L"", 1, L""}, result));
    EXPECT_EQ(FileValue("dot11_ssid"), "Lab");
}

TEST_F(WlanConnectionSettingsTest, ExistingFileIsNeverRewritten) {
    const CProjectorImpl projector = AdHocProjector();
    CResult result;
    ASSERT_TRUE(CWlanConnectionSettings::SaveClientWlanSettings(
        FilePath(), &projector, {L"First", MakeSsid("First"), 1}, {L"", L"", L"", 1, L""}, result));
    const path copy = Work() / "first.json";
    skvtest::fs::copy_file(AdHocFile(), copy);
    // The second save still returns true and adds no code, yet the file must stay byte for byte as
    // the first save wrote it.
    EXPECT_TRUE(CWlanConnectionSettings::SaveClientWlanSettings(
        FilePath(), &projector, {L"Second", MakeSsid("Second"), 2},
        {L"10.1.1.1", L"255.0.0.0", L"", 0, L""}, result));
    int status = -1;
    // cmp -s prints nothing and sets status 0 only when the two files are identical.
    skvtest::ShellOutput("cmp -s " + skvtest::Quoted(copy) + " " + skvtest::Quoted(AdHocFile()),
                         &status);
    EXPECT_EQ(status, 0) << "the file was rewritten";
    EXPECT_TRUE(result.GetCodes().empty());
}

TEST_F(WlanConnectionSettingsTest, UnwritableFileGivesCode61) {
    // A regular file named work sits where the work folder belongs, so the folder cannot be made
    // and Save fails with 61.
    skvtest::WriteText(Product() / "work", "a file where the folder should be");
    const CProjectorImpl projector = AdHocProjector();
    CResult result;
    EXPECT_FALSE(CWlanConnectionSettings::SaveClientWlanSettings(FilePath(), &projector, {},
                                                                 {L"", L"", L"", 1, L""}, result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{61});
    EXPECT_NE(TakeLog().find("ISimpleData->Save() is failed."), std::string::npos);
}

TEST_F(WlanConnectionSettingsTest, AcceptedVariants) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> changes;
    };
    const std::vector<Case> cases = {
        {"DHCP without addresses",
         {{"enabled_dhcp", "true"}, {"ip_address", ""}, {"subnet_mask", ""}, {"gateway", ""}}},
        {"not connected", {{"profile_name", ""}, {"dot11_ssid", ""}, {"dot11_bss_type", "0"}}},
        {"BSS type 3", {{"dot11_bss_type", "3"}}},
        {"no address without DHCP",
         {{"enabled_dhcp", "false"}, {"ip_address", ""}, {"subnet_mask", ""}, {"gateway", ""}}},
        {"SSID of 32 bytes", {{"dot11_ssid", std::string(32, 'x')}}},
        {"an open projector profile", {{"profile_to_delete", "VTS1ABCD1234Room 12"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CProjectorImpl projector;
        WlanConnectionInfo connection;
        IPSettings ip;
        CResult result;
        EXPECT_TRUE(LoadChanged(c.changes, projector, connection, ip, result));
        EXPECT_TRUE(result.GetCodes().empty());
        const auto profile = c.changes.find("profile_name");
        // Only the "not connected" case empties profile_name. There the connection must load fully
        // cleared: no name, zero SSID length and BSS type 0.
        if (profile != c.changes.end() && profile->second.empty()) {
            EXPECT_TRUE(connection.profileName.empty());
            EXPECT_EQ(connection.ssid.uSSIDLength, 0u);
            EXPECT_EQ(connection.bssType, 0);
        }
    }
}

// A BSS type other than 1, 2 or 3 (a mesh network's is 0) loads as 0 with the rest intact.
TEST_F(WlanConnectionSettingsTest, BssTypeOutsideOneToThreeLoadsAsZero) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"1", 1}, {"2", 2}, {"3", 3}, {"0", 0}, {"7", 0}, {"12", 0}, {"-1", 0}, {"x", 0}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        CProjectorImpl projector;
        WlanConnectionInfo connection;
        IPSettings ip;
        CResult result;
        ASSERT_TRUE(LoadChanged({{"dot11_bss_type", text}}, projector, connection, ip, result));
        EXPECT_EQ(connection.bssType, expected);
        EXPECT_EQ(connection.profileName, L"Office");
        // 6 is the length of "Office", showing the SSID survived next to the changed BSS type.
        EXPECT_EQ(connection.ssid.uSSIDLength, 6u);
        EXPECT_EQ(projector.GetSSID(), L"VTS0ABCD");
    }
}

// Each case breaks one rule of GoodFile. All must fail with 62 alone, log the given fragment and
// leave the projector's SSID empty.
TEST_F(WlanConnectionSettingsTest, RefusedFilesGiveCode62) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> changes;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"no adapter GUID", {{"wlan_adapter_guid", ""}}, "kKeyAdapterGUID/kKeyAdapterName"},
        {"no adapter name", {{"wlan_adapter_name", ""}}, "kKeyAdapterGUID/kKeyAdapterName"},
        {"GUID that does not parse",
         {{"wlan_adapter_guid", "{0123ABCD-0123-4567-89AB}"}},
         "adapterGUID={0123ABCD-0123-4567-89AB}"},
        {"connected without SSID", {{"dot11_ssid", ""}}, "kKeyProfileName/kKeyDot11Ssid"},
        {"connected without BSS type", {{"dot11_bss_type", ""}}, "kKeyDot11BssType"},
        {"SSID of 33 bytes", {{"dot11_ssid", std::string(33, 'x')}}, "kKeyDot11Ssid"},
        {"fixed address missing", {{"ip_address", ""}}, "kKeyIpAddress"},
        {"mask missing", {{"subnet_mask", ""}}, "kKeySubnetMask"},
        {"only a gateway",
         {{"ip_address", ""}, {"subnet_mask", ""}, {"gateway", "192.168.1.1"}},
         "ipAddress= subnetMask= gateway=192.168.1.1"},
        {"address with a tail", {{"ip_address", "1.2.3.4 x"}}, "ipAddress=1.2.3.4 x"},
        {"address with a tail under DHCP",
         {{"enabled_dhcp", "true"}, {"ip_address", "1.2.3.4 x"}},
         "ipAddress=1.2.3.4 x"},
        {"mask that is no address", {{"subnet_mask", "255.255.255"}}, "subnetMask=255.255.255"},
        {"gateway with an option", {{"gateway", "-1.2.3.4"}}, "gateway=-1.2.3.4"},
        {"no profile to delete", {{"profile_to_delete", ""}}, "kKeyProfileNameToDelete"},
        {"profile to delete of another network",
         {{"profile_to_delete", "Office"}},
         "profile=Office"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CProjectorImpl projector;
        WlanConnectionInfo connection;
        IPSettings ip;
        CResult result;
        EXPECT_FALSE(LoadChanged(c.changes, projector, connection, ip, result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{62});
        EXPECT_TRUE(projector.GetSSID().empty()) << "nothing to delete from a refused file";
    }
    // The log is taken once after all cases and then searched for each case's fragment, so each
    // line only has to appear somewhere in it.
    const std::string log = TakeLog();
    for (const Case& c : cases)
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.label;
}

TEST_F(WlanConnectionSettingsTest, MissingOrBrokenFileGivesCode62) {
    // Covers an empty file, text that is not JSON, a JSON array, and, for nullptr, no file at all.
    // Each pass first removes what the previous one wrote.
    for (const char* content : std::vector<const char*>{"", "not json", "[1,2]", nullptr}) {
        skvtest::fs::remove(AdHocFile());
        if (content != nullptr)
            skvtest::WriteText(AdHocFile(), content);
        CProjectorImpl projector;
        WlanConnectionInfo connection;
        IPSettings ip;
        CResult result;
        EXPECT_FALSE(CWlanConnectionSettings::LoadClientWlanSettings(FilePath(), &projector,
                                                                     connection, ip, result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{62});
    }
    // Every one of these failures is expected to come from CSimpleDataImpl's Load rather than from
    // the key checks.
    EXPECT_NE(TakeLog().find("ISimpleData->Load() is failed."), std::string::npos);
}

}  // namespace
}  // namespace tavex::pathwick::model
