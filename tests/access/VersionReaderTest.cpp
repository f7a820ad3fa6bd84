/*
 * Checks how version numbers and texts come out of the version resource of test libraries, how one
 * class-driver entry is chosen from a registry tree, and how a driver version decides whether
 * units may be addressed. The registry cases write their entries under a scratch key of the
 * current user and pass that root to the query object, so driver entries of the machine play no
 * part. The last case joins the steps: an entry names a file, the file is found in the system
 * directory, its version is read and the rule is applied to that text.
 */
#include "source/access/LibraryConfig.h"
#include "source/access/SCSIExecWin98.h"
#include "source/access/UsbDriverInfo.h"
#include "source/access/VersionReader.h"
#include "tests/access/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::TestLibrary;

TEST(VersionReader, ReadsNumbersAndUsEnglishTexts) {
    CFileVersionRecord record;
    std::string path = TestLibrary("version_6_0_1873_1");
    ASSERT_TRUE(CFileVersionReader().Read(path.c_str(), record));
    const std::uint16_t expected[4] = {6, 0, 1873, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(record.productVersion[i], expected[i]) << i;
        EXPECT_EQ(record.fileVersion[i], expected[i]) << i;
    }
    EXPECT_STREQ(record.productVersionText, "6.0.1873.1");
    EXPECT_STREQ(record.fileVersionText, "6.0.1873.1");
    EXPECT_STREQ(record.companyName, "Tessary Test Makers");
    EXPECT_STREQ(record.originalFilename, "version_6_0_1873_1.dll");
    EXPECT_STREQ(record.productName, "Tessary test driver");
    EXPECT_EQ(CFileVersionReader().GetProductVersionText(path.c_str()), "6.0.1873.1");
}

// The numbers do not depend on the language of the string table, so Read succeeds and delivers 1
// and 4 while the texts checked stay empty. Callers must therefore not take success as a promise
// of texts.
TEST(VersionReader, GermanOnlyStringTableLeavesTheTextsEmpty) {
    CFileVersionRecord record;
    ASSERT_TRUE(CFileVersionReader().Read(TestLibrary("version_german").c_str(), record));
    EXPECT_EQ(record.productVersion[0], 1);
    EXPECT_EQ(record.productVersion[3], 4);
    EXPECT_STREQ(record.productVersionText, "");
    EXPECT_STREQ(record.companyName, "");
    EXPECT_STREQ(record.productName, "");
}

TEST(VersionReader, NoResourceOrNoFileGivesNothing) {
    CFileVersionRecord record;
    CFileVersionReader reader;
    EXPECT_FALSE(reader.Read(TestLibrary("version_none").c_str(), record));
    EXPECT_EQ(reader.GetProductVersionText(TestLibrary("version_none").c_str()), "");
    EXPECT_FALSE(reader.Read(TestLibrary("no_such_library").c_str(), record));
    EXPECT_EQ(reader.GetProductVersionText(""), "");
    // The record has been through two failed reads by now, and its first number must still not
    // look like a version.
    EXPECT_EQ(record.productVersion[0], 0);
}

struct LunCase {
    const char* version;
    bool supported;
};

class DriverLunRule : public testing::TestWithParam<LunCase> {};

TEST_P(DriverLunRule, FromVersion6_0_1873_1On) {
    EXPECT_EQ(DriverVersionSupportsLun(GetParam().version), GetParam().supported);
}

// Numbers are compared from the left: 6.0.1874.0 passes although its last number is below 1, and
// 5.9.9999.9 fails in spite of its large later ones. The three-part 6.0.1873 ranks below
// 6.0.1873.1. An empty text, which is what an unreadable driver yields, counts as unsupported.
INSTANTIATE_TEST_SUITE_P(Cases, DriverLunRule,
                         testing::Values(LunCase{"6.0.1873.0", false}, LunCase{"6.0.1873.1", true},
                                         LunCase{"6.0.1873", false}, LunCase{"6.0.1872.9", false},
                                         LunCase{"6.0.1874.0", true}, LunCase{"6.1.0.0", true},
                                         LunCase{"7.0.0.0", true}, LunCase{"5.9.9999.9", false},
                                         LunCase{"", false}));

// Class-driver entries under a scratch key.
class UsbDriverEntries : public testing::Test {
protected:
    // Without the provider exactly one value is absent, which is enough to make an entry
    // incomplete. The two-round version test relies on a second call with the same name replacing
    // the earlier values.
    void AddEntry(const std::string& name, const std::string& matchingId, const std::string& driver,
                  bool withProvider = true) {
        const std::string key = "USB\\" + name;
        m_scratch.SetText(key, "MatchingDeviceId", matchingId);
        for (const char* value :
             {"DevLoader", "DriverDate", "DriverDesc", "EnumName", "InfPath", "InfSection"})
            m_scratch.SetText(key, value, std::string(value) + " of " + name);
        m_scratch.SetText(key, "NTMPDriver", driver);
        if (withProvider)
            m_scratch.SetText(key, "ProviderName", "Maker");
    }

    CUsbDriverInfo Info(int vendor = config::kMakerUsbVendorId) {
        return CUsbDriverInfo(vendor, HKEY_CURRENT_USER, m_scratch.Path() + "\\USB\\");
    }

    testsupport::ScratchKey m_scratch;
};

// Product 20 beats 10, and of the two entries with 20 the later one, 0002, wins, so an equal
// number must replace the current best. Product 99 would beat them all but belongs to another
// vendor.
TEST_F(UsbDriverEntries, HighestProductNumberWinsAndLastAmongEquals) {
    AddEntry("0000", "USB\\VID_3A5D&PID_20", "first20.sys");
    AddEntry("0001", "USB\\VID_3A5D&PID_10", "low.sys");
    AddEntry("0002", "USB\\VID_3A5D&PID_20", "second20.sys");
    AddEntry("0003", "USB\\VID_1234&PID_99", "other-vendor.sys");
    EXPECT_EQ(Info().DriverFileName(), "second20.sys");
}

TEST_F(UsbDriverEntries, LowerProductNumberEnumeratedLastDoesNotWin) {
    AddEntry("0000", "USB\\VID_3A5D&PID_20", "high.sys");
    AddEntry("0001", "USB\\VID_3A5D&PID_10", "low.sys");
    EXPECT_EQ(Info().DriverFileName(), "high.sys");
}

TEST_F(UsbDriverEntries, IncompleteEntryIsNeverChosen) {
    AddEntry("0000", "USB\\VID_3A5D&PID_10", "complete.sys");
    // Its product number 40 would win over 10 if the absent ProviderName were ignored.
    AddEntry("0001", "USB\\VID_3A5D&PID_40", "incomplete.sys", false);
    EXPECT_EQ(Info().DriverFileName(), "complete.sys");
}

TEST_F(UsbDriverEntries, NoEntryOfTheVendorKeepsTheNewEntry) {
    AddEntry("0000", "USB\\VID_1234&PID_10", "other.sys");
    CUsbDriverInfo info = Info();
    // With no match the best entry keeps its initial id with zero numbers and an empty driver
    // name, rather than borrowing the other vendor's entry.
    EXPECT_STREQ(info.BestEntry().matchingDeviceId, "USB\\VID_0&PID_0");
    EXPECT_EQ(info.DriverFileName(), "");
    // The path then names the system directory itself, which has no version.
    EXPECT_EQ(info.DriverFileVersion(), "");
    CUsbDriverInfo missing(config::kMakerUsbVendorId, HKEY_CURRENT_USER,
                           m_scratch.Path() + "\\Nothing\\");
    EXPECT_EQ(missing.DriverFileName(), "");
}

// The driver file lies in the system directory: a copy of a test library under a name of
// this process.
class DriverFileInSystemFolder {
public:
    explicit DriverFileInSystemFolder(const char* library) {
        char folder[MAX_PATH] = {};
        GetSystemDirectoryA(folder, MAX_PATH);
        name = "tessary-test-" + std::to_string(GetCurrentProcessId()) + "-" + library + ".dll";
        path = std::string(folder) + "\\" + name;
        // FALSE lets the copy replace a file already lying under that name. The outcome is stored
        // because a fatal gtest assertion cannot be used in a constructor; the test asserts it
        // instead.
        copied = CopyFileA(TestLibrary(library).c_str(), path.c_str(), FALSE) != FALSE;
    }
    // Runs at the end of each loop round and also when the assertion on the copy leaves the test
    // early.
    ~DriverFileInSystemFolder() { DeleteFileA(path.c_str()); }
    std::string name;
    std::string path;
    bool copied;
};

TEST_F(UsbDriverEntries, DriverVersionDecidesWhetherUnitsMayBeAddressed) {
    for (auto [library, supported] :
         {std::pair{"version_6_0_1873_0", false}, std::pair{"version_6_0_1873_1", true}}) {
        DriverFileInSystemFolder file(library);
        ASSERT_TRUE(file.copied) << file.path;
        AddEntry("0000", "USB\\VID_3A5D&PID_200", file.name);
        std::string version = Info().DriverFileVersion();
        EXPECT_EQ(version, supported ? "6.0.1873.1" : "6.0.1873.0");
        EXPECT_EQ(DriverVersionSupportsLun(version.c_str()), supported) << library;
    }
}

} // namespace
