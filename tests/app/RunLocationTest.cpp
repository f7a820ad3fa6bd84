// The run location: the copy in "\Tessary" of the application-data folder.
#include "src/services/AppOperations.h"
#include "src/services/FileHelper.h"
#include "tests/support/LogCapture.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The carriers are DLLs beside the test program that stand in for Tessary.exe. Their names give
// the version the tests expect, and carrier_none is the case without one.
std::string Carrier(const char* name) {
    return apptest::ProgramFolder() + "\\" + name + ".dll";
}

// Gives each test a fresh root with a program to start from, and points the user's AppData at a
// folder inside it, so the real application data is left alone.
class RunLocation : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = apptest::ScratchFolder("run");
        // Only named here, not created. On a first start the code under test has to make both
        // levels and the Tessary folder below them.
        m_appData = m_root + "\\Application Data Folder\\deeper";
        m_runFolder = m_appData + "\\Tessary";
        apptest::SetShellFolder("AppData", m_appData);
        m_source = m_root + "\\device";
        CreateDirectoryA(m_source.c_str(), nullptr);
        m_program = m_source + "\\Tessary.exe";
        CopyFileA(Carrier("carrier_1_2_3_4").c_str(), m_program.c_str(), FALSE);
    }
    void TearDown() override { apptest::SetShellFolder("AppData", ""); }

    std::string Copy() { return apptest::ReadWholeFile(m_runFolder + "\\Tessary.exe"); }
    // Puts a copy in place before the start. A tail makes its bytes differ from the carrier's
    // without touching the version, so a test can tell a kept file from an overwritten one of the
    // same version.
    void PlaceCopy(const char* carrier, const std::string& tail = "") {
        FileHelper().CreateDirectoryRecursive(m_runFolder);
        apptest::WriteWholeFile(m_runFolder + "\\Tessary.exe",
                                apptest::ReadWholeFile(Carrier(carrier)) + tail);
    }

    std::string m_root, m_appData, m_runFolder, m_source, m_program;
};

TEST_F(RunLocation, FirstStartCreatesTheFoldersAndCopies) {
    testsupport::LogCapture log;
    // The result is 2 when the program has to start its copy, 1 when it already is the copy and -1
    // when no copy can be made.
    EXPECT_EQ(2, AppOperations().PrepareRunLocation(m_program));
    EXPECT_EQ(apptest::ReadWholeFile(m_program), Copy());
    // A new object reports the path that another one prepared, so the run path is shared and does
    // not belong to an instance.
    EXPECT_EQ(m_runFolder + "\\Tessary.exe", AppOperations().GetRunPath());
    EXPECT_TRUE(log.Contains("starts its copy " + m_runFolder + "\\Tessary.exe"));
}

TEST_F(RunLocation, ExistingCopyIsKeptOnlyWhenNewer) {
    const struct {
        const char* present;
        bool kept;
    } cases[] = {{"carrier_1_2_3_5", true}, {"carrier_1_2_3_4", false}, {"carrier_none", false}};
    for (const auto& entry : cases) {
        PlaceCopy(entry.present, "tail");
        std::string before = Copy();
        EXPECT_EQ(2, AppOperations().PrepareRunLocation(m_program)) << entry.present;
        EXPECT_EQ(entry.kept ? before : apptest::ReadWholeFile(m_program), Copy()) << entry.present;
    }
}

TEST_F(RunLocation, ReadOnlyCopyIsOverwritten) {
    PlaceCopy("carrier_1_2_3_4", "tail");
    SetFileAttributesA((m_runFolder + "\\Tessary.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(2, AppOperations().PrepareRunLocation(m_program));
    EXPECT_EQ(apptest::ReadWholeFile(m_program), Copy());
}

TEST_F(RunLocation, RunningCopyIsRecognisedHoweverSpelled) {
    PlaceCopy("carrier_1_2_3_4");
    char shortForm[MAX_PATH] = {};
    // The short form can only be asked for a path that exists, so the copy has to be placed first.
    GetShortPathNameA(m_runFolder.c_str(), shortForm, MAX_PATH);
    std::string upper = m_runFolder;
    CharUpperA(upper.data());
    for (const std::string& folder : {m_runFolder, upper, std::string(shortForm)}) {
        testsupport::LogCapture log;
        std::string running = folder + "\\Tessary.exe";
        EXPECT_EQ(1, AppOperations().PrepareRunLocation(running)) << running;
        // The path is kept in the spelling it was given, even though it was recognised as the same
        // file.
        EXPECT_EQ(running, AppOperations().GetRunPath());
        EXPECT_TRUE(log.Contains("runs from its copy " + running));
        // Told to copy onto itself, it leaves the file alone.
        EXPECT_TRUE(AppOperations().CopyIfNewer(running, m_runFolder)) << running;
    }
    EXPECT_EQ(apptest::ReadWholeFile(Carrier("carrier_1_2_3_4")), Copy());
}

TEST_F(RunLocation, ImpossibleCopyFails) {
    // A file stands where a folder would be needed, so nothing can be created below it.
    apptest::WriteWholeFile(m_root + "\\afile", "x");
    apptest::SetShellFolder("AppData", m_root + "\\afile\\below");
    EXPECT_EQ(-1, AppOperations().PrepareRunLocation(m_program));
}

TEST_F(RunLocation, CopyToDriveLandsInTheRootUnlessNewerThere) {
    // CopyToDrive is told only the drive and takes its source from the shared run path, so this
    // call has to come first.
    ASSERT_EQ(2, AppOperations().PrepareRunLocation(m_program));
    DeleteFileA("C:\\Tessary.exe");
    EXPECT_TRUE(AppOperations().CopyToDrive("C"));
    EXPECT_EQ(apptest::ReadWholeFile(m_program), apptest::ReadWholeFile("C:\\Tessary.exe"));
    std::string newer = apptest::ReadWholeFile(Carrier("carrier_1_2_3_5"));
    // The root now holds 1.2.3.5. CopyToDrive still reports success, but leaves the newer file as
    // it is.
    apptest::WriteWholeFile("C:\\Tessary.exe", newer);
    EXPECT_TRUE(AppOperations().CopyToDrive("C"));
    EXPECT_EQ(newer, apptest::ReadWholeFile("C:\\Tessary.exe"));
    DeleteFileA("C:\\Tessary.exe");
}

TEST(FileHelper, RecursiveCreationEndsAtTheRoot) {
    std::string root = apptest::ScratchFolder("folders");
    FileHelper files;
    EXPECT_TRUE(files.CreateDirectoryRecursive(root + "\\a\\b\\c"));
    EXPECT_TRUE(files.FileExists(root + "\\a\\b\\c"));
    // With no such drive, climbing to the parent folders must end in failure at the root and not
    // go on for ever.
    EXPECT_FALSE(files.CreateDirectoryRecursive("Q:\\no\\such\\drive"));
    EXPECT_FALSE(files.CreateDirectoryRecursive(""));
}

TEST(AppOperations, ProgramPathIsTheRunningFile) {
    std::string path = AppOperations::GetProgramPath();
    EXPECT_TRUE(FileHelper().FileExists(path)) << path;
    EXPECT_TRUE(
        AppOperations::SamePath(apptest::ProgramFolder(), path.substr(0, path.rfind('\\'))));
}

} // namespace
