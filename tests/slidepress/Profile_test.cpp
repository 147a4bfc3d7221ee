#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>

#include "TestSupport.h"
#include "slidepress/ConnectProfile.h"
#include "slidepress/DataFolder.h"
#include "slidepress/SlidepressSettings.h"
#include "slidepress/TextConvert.h"
#include "slidepress/VellCrypt.h"

using namespace slidepress;
using slidepress::test::ReadAll;
using slidepress::test::TempDir;
using slidepress::test::WriteAll;

namespace {

ConnectProfileData Profile(int i) {
    ConnectProfileData p;
    p.dispName = L"Saal " + std::to_wstring(i) + L" \u00fcber \u65e5\u672c";
    p.destination = L"ftp://192.0.2." + std::to_wstring(i) + L":2121/dir/";
    p.authentication = i % 2 == 0;
    p.userName = i % 2 == 0 ? L"user" + std::to_wstring(i) : L"";
    p.password = L"p[ID]w[Password]xLIST:[3]" + std::to_wstring(i);
    return p;
}

std::string Plain(const std::filesystem::path& file, ScrambleKey key = {}) {
    std::string text;
    EXPECT_TRUE(VellCryptWrapper(key).descramble(ReadAll(file), text));
    return text;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
    std::filesystem::path File() const { return m_dir / "Slidepress Server List.dat"; }
    ConnProfController Controller(ScrambleKey key = {}) const {
        return ConnProfController(ConnectProfile(File(), key));
    }
    TempDir m_dir;
};

}  // namespace

TEST_F(ProfileTest, RoundTripsKeepEveryFieldUnderTheCLocale) {
    for (int count : {0, 1, 32}) {
        std::vector<ConnectProfileData> list;
        for (int i = 0; i < count; ++i) {
            list.push_back(Profile(i));
        }
        ConnectProfile file(File(), ScrambleKey{});
        ASSERT_TRUE(file.SaveConnectProfiles(list)) << count;
        ConnProfController reread = Controller();
        ASSERT_TRUE(reread.Init()) << count;
        ASSERT_EQ(reread.GetProfileCount(), count);
        for (int i = 0; i < count; ++i) {
            ConnectProfileData p;
            ASSERT_TRUE(reread.GetConnectProfile(i, p));
            EXPECT_EQ(p, list[static_cast<std::size_t>(i)]) << i;
        }
    }
}

TEST_F(ProfileTest, ControlCharactersInAnyFieldAreRefusedAndTheFileStays) {
    ConnProfController profiles = Controller();
    ASSERT_TRUE(profiles.Init());
    ASSERT_TRUE(profiles.AddConnectProfile(Profile(0)));
    const std::string before = ReadAll(File());
    const std::pair<std::wstring ConnectProfileData::*, const wchar_t*> cases[] = {
        {&ConnectProfileData::dispName, L"Pasted name\nLIST:[0]"},
        {&ConnectProfileData::destination, L"ftp://h/\r"},
        {&ConnectProfileData::userName, L"al\tice"},
        {&ConnectProfileData::password, L"secret\n"},
        {&ConnectProfileData::password, L"x\x7f"},
    };
    for (const auto& [field, value] : cases) {
        ConnectProfileData bad = Profile(1);
        bad.*field = value;
        EXPECT_TRUE(HasControlCharacters(bad));
        EXPECT_FALSE(profiles.AddConnectProfile(bad));
        EXPECT_FALSE(profiles.ModifyConnectProfile(bad, 0));
    }
    EXPECT_FALSE(HasControlCharacters(Profile(1)));
    EXPECT_EQ(profiles.GetProfileCount(), 1);
    EXPECT_EQ(ReadAll(File()), before);
}

TEST_F(ProfileTest, FileIsScrambledPrivateAndUnscramblesToTheListRecords) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    ConnectProfileData p{L"Room", L"\\\\srv\\share", true, L"alice", L"s3cret"};
    ASSERT_TRUE(c.AddConnectProfile(p));
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string raw = ReadAll(File());
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    EXPECT_EQ(raw.find("LIST"), std::string::npos);
    EXPECT_EQ(Plain(File()),
              "LIST:[0]\n[DISP_NAME]Room\n[Destination]\\\\srv\\share\n[Authentication]TRUE\n"
              "[ID]alice\n[Password]s3cret\n");
}

TEST_F(ProfileTest, ChangesRenumberRecordsAndMissingIndexesAreCompacted) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.AddConnectProfile(Profile(i)));
    }
    ASSERT_TRUE(c.DeleteConnectProfile(0));
    ASSERT_TRUE(c.ModifyConnectProfile(Profile(7), 1));
    const std::string plain = Plain(File());
    EXPECT_NE(plain.find("LIST:[0]\n[DISP_NAME]Saal 1"), std::string::npos);
    EXPECT_NE(plain.find("LIST:[1]\n[DISP_NAME]Saal 7"), std::string::npos);
    EXPECT_EQ(plain.find("LIST:[2]"), std::string::npos);

    // A file holding records 0 and 5 only (and one past the last index read).
    std::wstring text = ConnectProfile::SetProfileToStr(Profile(0), 0) +
                        ConnectProfile::SetProfileToStr(Profile(5), 5) +
                        ConnectProfile::SetProfileToStr(Profile(9), 32);
    std::string bytes;
    ASSERT_TRUE(UTF16ToANSI(text, bytes));
    std::string scrambled;
    ASSERT_TRUE(VellCryptWrapper().scramble(bytes, scrambled));
    WriteAll(File(), scrambled);
    auto reread = Controller();
    ASSERT_TRUE(reread.Init());
    std::vector<std::wstring> names;
    reread.GetProfileNameList(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{Profile(0).dispName, Profile(5).dispName}));
}

TEST_F(ProfileTest, TagsInsideValuesDoNotShiftTheFields) {
    ConnectProfileData p{L"[ID]name [Password]", L"ftp://h/[Authentication]TRUE", false,
                         L"[Destination]u", L"[ID][Password]LIST:[0]"};
    std::wstring text = ConnectProfile::SetProfileToStr(p, 0);
    ConnectProfileData back;
    ASSERT_TRUE(ConnectProfile::GetProfileFromStr(text, 0, back));
    EXPECT_EQ(back, p);
    EXPECT_FALSE(ConnectProfile::GetProfileFromStr(text, 1, back));
}

TEST_F(ProfileTest, FailedSaveLeavesFileAndListUnchanged) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    ASSERT_TRUE(c.AddConnectProfile(Profile(1)));
    const std::string before = ReadAll(File());

    ConnectProfileData bad = Profile(2);
    bad.password = std::wstring(1, static_cast<wchar_t>(0xD800));  // no UTF-8 form
    EXPECT_FALSE(c.AddConnectProfile(bad));
    EXPECT_FALSE(c.ModifyConnectProfile(bad, 0));
    EXPECT_FALSE(c.ModifyConnectProfile(Profile(3), 1));  // no such index
    EXPECT_FALSE(c.DeleteConnectProfile(-1));
    EXPECT_EQ(c.GetProfileCount(), 1);
    EXPECT_EQ(ReadAll(File()), before);
    ConnectProfileData p;
    ASSERT_TRUE(c.GetConnectProfile(0, p));
    EXPECT_EQ(p, Profile(1));

    ConnProfController nowhere(ConnectProfile(m_dir / "missing" / "x.dat", ScrambleKey{}));
    ASSERT_TRUE(nowhere.Init());
    EXPECT_FALSE(nowhere.AddConnectProfile(Profile(1)));
    EXPECT_EQ(nowhere.GetProfileCount(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
}

TEST_F(ProfileTest, BackupFileIsReadWhenTheMainFileIsMissingAndNeverBlocksASave) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    ASSERT_TRUE(c.AddConnectProfile(Profile(1)));
    const auto backup = ConnectProfile(File(), {}).BackupPath();
    EXPECT_EQ(backup.filename(), "Slidepress Server List.bck");
    std::filesystem::rename(File(), backup);  // a save stopped between its renames

    auto reread = Controller();
    ASSERT_TRUE(reread.Init());
    EXPECT_EQ(reread.GetProfileCount(), 1);
    ASSERT_TRUE(reread.AddConnectProfile(Profile(2)));
    EXPECT_FALSE(std::filesystem::exists(backup));

    WriteAll(backup, "leftover");
    ASSERT_TRUE(reread.AddConnectProfile(Profile(3)));
    auto third = Controller();
    ASSERT_TRUE(third.Init());
    EXPECT_EQ(third.GetProfileCount(), 3);
}

TEST_F(ProfileTest, MissingFileIsAnEmptyListButABrokenOneFails) {
    auto c = Controller();
    EXPECT_TRUE(c.Init());
    EXPECT_EQ(c.GetProfileCount(), 0);
    std::wstring name;
    EXPECT_FALSE(c.GetProfileDispName(0, name));

    WriteAll(File(), "");
    EXPECT_FALSE(Controller().Init());
    // Bytes that descramble to text that is not UTF-8.
    std::string scrambled;
    ASSERT_TRUE(VellCryptWrapper().scramble("LIST:[0]\n[DISP_NAME]\xff\xfe\n", scrambled));
    WriteAll(File(), scrambled);
    EXPECT_FALSE(Controller().Init());
}

TEST_F(ProfileTest, ScrambleKeyComesFromTheSettingsFile) {
    const ScrambleKey builtIn;
    struct Case {
        std::string text;
        int xorByte;
        unsigned rotate;
    } cases[] = {
        {"", builtIn.xorByte, builtIn.rotate},
        {"ProfileKeyXor=0x3c\nProfileKeyRotate=5\n", 0x3c, 5},
        {"# comment\n ProfileKeyXor = 17 # note\nOther=1\n", 17, builtIn.rotate},
        {"ProfileKeyXor=256\nProfileKeyRotate=8\n", builtIn.xorByte, builtIn.rotate},
        {"ProfileKeyXor=x\nProfileKeyRotate=-1\n", builtIn.xorByte, builtIn.rotate},
    };
    for (const auto& c : cases) {
        WriteAll(m_dir / "Slidepress.conf", c.text);
        auto settings = SlidepressSettings::Load(m_dir / "Slidepress.conf");
        EXPECT_EQ(settings.profileKey.xorByte, c.xorByte) << c.text;
        EXPECT_EQ(settings.profileKey.rotate, c.rotate) << c.text;
    }

    const ScrambleKey other{0x3c, 5};
    auto c = Controller(other);
    ASSERT_TRUE(c.Init());
    ASSERT_TRUE(c.AddConnectProfile(Profile(2)));
    auto same = Controller(other);
    ASSERT_TRUE(same.Init());
    EXPECT_EQ(same.GetProfileCount(), 1);
    auto builtInKey = Controller();
    builtInKey.Init();
    EXPECT_EQ(builtInKey.GetProfileCount(), 0);
}

TEST(VellCrypt, ScramblesWithRandomFillerAndDescramblesExactly) {
    VellCryptWrapper crypt;
    const std::string text("LIST:[0]\n\0binary\xff#", 19);
    std::string a;
    std::string b;
    ASSERT_TRUE(crypt.scramble(text, a));
    ASSERT_TRUE(crypt.scramble(text, b));
    EXPECT_NE(a, b);
    for (const auto& s : {a, b}) {
        EXPECT_GE(s.size(), text.size() + 1 + kVellFillerMin);
        EXPECT_LE(s.size(), text.size() + 1 + kVellFillerMax);
        std::string back;
        ASSERT_TRUE(crypt.descramble(s, back));
        EXPECT_EQ(back, text);
    }
    std::string empty;
    ASSERT_TRUE(crypt.scramble("", empty));
    std::string back = "x";
    ASSERT_TRUE(crypt.descramble(empty, back));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(crypt.descramble("", back));

    std::uint8_t out[4];
    std::size_t n = 0;
    const std::uint8_t in[8] = {};
    EXPECT_FALSE(vell_enc_scramble(in, sizeof in, out, sizeof out, &n, ScrambleKey{}));
}

TEST(DataFolder, ProgramFolderWhenWritableElseThePrivateConfigFolder) {
    TempDir dir;
    EXPECT_EQ(ChooseDataFolder(dir.path(), dir / "config"), dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "config"));

    auto chosen = ChooseDataFolder(dir / "not-there", dir / "config");
    EXPECT_EQ(chosen, dir / "config" / "Slidepress");
    struct stat st {};
    ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ChooseDataFolder(dir / "not-there", dir / "config"), chosen);  // exists now
    EXPECT_TRUE(ChooseDataFolder(dir / "not-there", "").empty());
}
