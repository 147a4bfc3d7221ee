// Profile documents read with libxml2, and the mode table between NetworkManager and our BSS
// types.
#include <gtest/gtest.h>

#include "platform/wlan/BssModes.h"
#include "platform/wlan/WlanProfile.h"

namespace {

using namespace platform::wlan;

// Builds a profile in kProfileNamespace whose ssid fills both the profile name and the SSID name;
// keyPart goes inside security, after authEncryption, and every document built here says
// connectionMode manual, which the autoConnect check below relies on.
std::string Profile(const std::string& type, const std::string& auth, const std::string& enc,
                    const std::string& keyPart = "", const std::string& ssid = "VTS0abc") {
    // The declaration is 41 characters, so the entity row's substr(41) drops it and puts its own
    // declaration and DOCTYPE in front instead.
    return std::string("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><WLANProfile xmlns=\"") +
           kProfileNamespace + "\"><name>" + ssid + "</name><SSIDConfig><SSID><name>" + ssid +
           "</name></SSID></SSIDConfig><connectionType>" + type +
           "</connectionType><connectionMode>manual</connectionMode><MSM><security>"
           "<authEncryption><authentication>" +
           auth + "</authentication><encryption>" + enc + "</encryption></authEncryption>" +
           keyPart + "</security></MSM></WLANProfile>";
}

// Key material and keyIndex sit side by side, with index 0 unless given.
std::string Key(const std::string& key, const std::string& index = "0") {
    return "<sharedKey><keyType>networkKey</keyType><protected>false</protected><keyMaterial>" +
           key + "</keyMaterial></sharedKey><keyIndex>" + index + "</keyIndex>";
}

TEST(WlanProfile, AcceptsWhatTheManagerWritesAndRefusesTheRest) {
    struct Row {
        std::string xml;
        bool accepted;
    };
    const std::string wrongNamespace =
        "<WLANProfile xmlns=\"urn:other\"><name>x</name></WLANProfile>";
    for (const Row& row : {
             // Read together, the rows pin the rules: keys of 5, 10 and 13 characters pass and 6
             // fails; index 3 passes and 4 fails. A 33-character or empty SSID fails, and so do
             // WPA2PSK, MESH, another namespace and a truncated document.
             Row{Profile("IBSS", "open", "none"), true},
             Row{Profile("IBSS", "open", "WEP", Key("Kp7mWq2xLd5Vz")), true},
             Row{Profile("ESS", "shared", "WEP", Key("0123456789", "3")), true},
             Row{Profile("IBSS", "open", "WEP", Key("short")), true},  // 5 characters: WEP-40
             Row{Profile("IBSS", "open", "WEP", Key("sixchr")), false},
             Row{Profile("IBSS", "open", "WEP", Key("Kp7mWq2xLd5Vz", "4")), false},
             Row{Profile("IBSS", "open", "WEP"), false},  // no key
             Row{Profile("IBSS", "WPA2PSK", "AES"), false},
             Row{Profile("MESH", "open", "none"), false},
             Row{Profile("IBSS", "open", "none", "", "123456789012345678901234567890123"), false},
             Row{Profile("IBSS", "open", "none", "", ""), false},
             Row{wrongNamespace, false},
             Row{"<WLANProfile", false},
             // An entity that would read a file is never expanded.
             Row{"<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
                     Profile("IBSS", "open", "none", "", "&e;").substr(41),
                 false},
         }) {
        // Streaming the document names the failing row in the message.
        EXPECT_EQ(ParseProfileXml(row.xml).has_value(), row.accepted) << row.xml;
    }
    const auto wep = ParseProfileXml(Profile("ESS", "shared", "WEP", Key("0123456789", "3")));
    ASSERT_TRUE(wep);
    EXPECT_EQ(wep->bssType, BssType::kInfrastructure);
    EXPECT_TRUE(wep->sharedKeyAuthentication);
    EXPECT_EQ(wep->wepKey, "0123456789");
    // The index comes back unsigned, hence 3u.
    EXPECT_EQ(wep->keyIndex, 3u);
    EXPECT_FALSE(wep->autoConnect);
}

// NetworkManager numbers ad hoc 1 and infrastructure 2; our files store the other way round.
TEST(BssModes, OneTableBothWays) {
    EXPECT_EQ(BssTypeFromNmMode(1), BssType::kIndependent);
    EXPECT_EQ(BssTypeFromNmMode(2), BssType::kInfrastructure);
    // Mode 3 also lands on infrastructure, so several numbers share one type while the text names
    // below map one to one.
    EXPECT_EQ(BssTypeFromNmMode(3), BssType::kInfrastructure);
    EXPECT_EQ(BssTypeFromNmMode(0), BssType::kUnknown);
    // The casts check the stored numbers directly: adhoc stores 2 and infrastructure 1.
    EXPECT_EQ(static_cast<int>(BssTypeFromNmModeText("adhoc")), 2);
    EXPECT_EQ(static_cast<int>(BssTypeFromNmModeText("infrastructure")), 1);
    // Empty text falls back to infrastructure, whereas an unknown word gives kUnknown.
    EXPECT_EQ(BssTypeFromNmModeText(""), BssType::kInfrastructure);
    EXPECT_EQ(BssTypeFromNmModeText("mesh"), BssType::kUnknown);
    EXPECT_EQ(NmModeTextFromBssType(BssType::kIndependent), "adhoc");
    EXPECT_EQ(NmModeTextFromBssType(BssType::kInfrastructure), "infrastructure");
}

}  // namespace
