// The version reader on resource-only files: two versions, none, a German-only table.
#include "src/services/VersionInfo.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string Carrier(const char* name) {
    return apptest::ProgramFolder() + "\\" + name + ".dll";
}

TEST(VersionInfo, ReadsNumbersAndUsEnglishTexts) {
    VersionRecord record;
    ASSERT_TRUE(VersionInfo().Read(Carrier("carrier_1_2_3_4"), record));
    // File and product numbers differ in every place, so swapped fields or a reversed order would
    // show.
    EXPECT_EQ((std::vector<WORD>{1, 2, 3, 4}),
              std::vector<WORD>(std::begin(record.fileVersion), std::end(record.fileVersion)));
    EXPECT_EQ((std::vector<WORD>{9, 8, 7, 6}), std::vector<WORD>(std::begin(record.productVersion),
                                                                 std::end(record.productVersion)));
    EXPECT_EQ("1.2.3.4", record.fileVersionText);
    EXPECT_EQ("9.8.7.6", record.productVersionText);
    EXPECT_EQ("Tessary Test Makers", record.companyName);
    EXPECT_EQ("carrier_1_2_3_4.dll", record.originalFilename);
    EXPECT_EQ("Tessary test carrier", record.productName);
}

TEST(VersionInfo, VersionNumbersAndTextPerFile) {
    // Each number packs two parts, the first in the high word: 1.2 is 1 * 65536 + 2 = 0x10002 and
    // 3.4 is 0x30004. Trailing blanks in the path are tolerated, while a file without a version
    // resource and a file that does not exist both give false, zeros and empty text.
    const struct {
        std::string file;
        bool read;
        uint32_t most, least;
        const char* text;
    } cases[] = {{Carrier("carrier_1_2_3_4"), true, 0x10002, 0x30004, "1.2.3.4"},
                 {Carrier("carrier_1_2_3_5"), true, 0x10002, 0x30005, "1.2.3.5"},
                 {Carrier("carrier_1_2_3_4") + "  ", true, 0x10002, 0x30004, "1.2.3.4"},
                 {Carrier("carrier_none"), false, 0, 0, ""},
                 {Carrier("no_such_carrier"), false, 0, 0, ""}};
    for (const auto& entry : cases) {
        // Set to zero again for each row, so numbers from the row before cannot pass for a result.
        uint32_t most = 0, least = 0;
        EXPECT_EQ(entry.read, VersionInfo().GetVersionNumbers(entry.file, most, least))
            << entry.file;
        EXPECT_EQ(entry.most, most) << entry.file;
        EXPECT_EQ(entry.least, least) << entry.file;
        EXPECT_EQ(entry.text, VersionInfo().GetVersionString(entry.file)) << entry.file;
    }
}

TEST(VersionInfo, GermanOnlyTableGivesNumbersWithoutTexts) {
    VersionRecord record;
    // The numbers sit in a fixed block outside the language tables, so Read succeeds without the
    // US English texts and leaves them empty.
    ASSERT_TRUE(VersionInfo().Read(Carrier("carrier_german"), record));
    EXPECT_EQ(1, record.fileVersion[0]);
    EXPECT_EQ(4, record.fileVersion[3]);
    EXPECT_EQ("", record.fileVersionText);
    EXPECT_EQ("", record.productVersionText);
    EXPECT_EQ("", record.companyName);
    EXPECT_EQ("", record.originalFilename);
    EXPECT_EQ("", record.productName);
}

TEST(VersionInfo, QueryStringCutsToTheBuffer) {
    std::string file = Carrier("carrier_1_2_3_4");
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), nullptr);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
    char buffer[8];
    // Eight bytes hold the first seven letters of "Tessary Test Makers" and the terminator; a cut
    // text still counts as success.
    ASSERT_TRUE(VersionInfo().QueryString(block.data(), "CompanyName", buffer, sizeof buffer));
    EXPECT_STREQ("Tessary", buffer);
    // The buffer still holds "Tessary" here, so the empty string afterwards shows that a failed
    // query clears it.
    EXPECT_FALSE(VersionInfo().QueryString(block.data(), "NoSuchName", buffer, sizeof buffer));
    EXPECT_STREQ("", buffer);
}

} // namespace

namespace {

TEST(VersionInfo, ProgramCarriesItsVersionResource) {
    char path[MAX_PATH] = {};
    // A null module is the running executable, so the resource under test is the one linked into
    // this program.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    VersionRecord record;
    ASSERT_TRUE(VersionInfo().Read(path, record));
    EXPECT_EQ("1.0.0.1", VersionInfo().GetVersionString(path));
    EXPECT_EQ("1.0.0.1", record.fileVersionText);
    EXPECT_EQ("Tessary", record.productName);
    EXPECT_EQ("Tessary.exe", record.originalFilename);
}

} // namespace
