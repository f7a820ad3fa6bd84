/*
 * Checks how a device handle opens, closes, clones and falls back to a COM access server when the
 * system refuses a path. A scratch file takes the place of a device, so no hardware is needed; on
 * Windows Me an adapter address does that job. The fallback test registers a fake server for its
 * own duration and then asks it what it was sent. The last tests cover the COM set-up, which
 * belongs to a thread, so each runs on new threads.
 */
#include "source/access/AccessServerClient.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/LibraryConfig.h"
#include "platform/Device.h"
#include "source/access/OSPlatform.h"
#include "tests/access/TestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

namespace {

bool IsWindowsMe() {
    return COSPlatform::Instance()->GetType() == COSPlatform::kWindowsMe;
}

// A file of this process that a handle can open like a device path.
class ScratchFile {
public:
    ScratchFile() {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        // The process id keeps test programs running at the same time from sharing one file.
        path = std::string(folder) + "tessary-access-" + std::to_string(GetCurrentProcessId()) +
               ".bin";
        HANDLE file =
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        // The file only has to exist, so the creating handle is closed at once and cannot block a
        // later open.
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    ~ScratchFile() { DeleteFileA(path.c_str()); }
    std::string path;
};

// A kind-0 path that opens on this system: the file, or on Windows Me an ASPI address.
std::string OpenablePath(const ScratchFile& file) {
    return IsWindowsMe() ? "000003" : file.path;
}

// The handle is declared after the file, so it is destroyed first and the file can be deleted
// afterwards.
TEST(DeviceHandle, OpensOnceAndClosesOnce) {
    ScratchFile file;
    CDeviceDescriptor descriptor;
    descriptor.SetPath(OpenablePath(file).c_str(), DeviceKind::kDevice, -1);
    CDeviceHandle handle(descriptor);
    EXPECT_FALSE(handle.IsOpen());
    // Close gives -1 when there is nothing to close, before the first open as well as after a
    // close.
    EXPECT_EQ(handle.Close(), -1);
    HANDLE value = handle.Open(0, -1);
    ASSERT_TRUE(handle.IsOpen());
    EXPECT_EQ(handle.Get(), value);
    // The path no longer matters once open.
    descriptor.SetPath("", DeviceKind::kDevice, -1);
    // The emptied path would make a real second open fail, so getting the same value proves that
    // the open handle was returned.
    EXPECT_EQ(handle.Open(0, -1), value);
    EXPECT_NE(handle.Close(), -1);
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(handle.Close(), -1);
}

TEST(DeviceHandle, NoPathNoHandle) {
    CDeviceDescriptor descriptor; // no drive letter: no path of any kind
    CDeviceHandle handle(descriptor);
    EXPECT_EQ(handle.Open(0, -1), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(handle.IsOpen());
    // A second kind is tried on the same handle: the failed first open must leave it usable and
    // still closed.
    EXPECT_EQ(handle.Open(6, -1), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(handle.IsOpen());
}

TEST(DeviceHandle, CloneOpensOnlyWhenTheOriginalIsOpen) {
    ScratchFile file;
    CDeviceDescriptor descriptor;
    descriptor.SetPath(OpenablePath(file).c_str(), DeviceKind::kDevice, -1);
    CDeviceHandle handle(descriptor);
    // The clone of a closed handle stays closed, although its path could be opened.
    EXPECT_FALSE(handle.Clone()->IsOpen());
    handle.Open(0, -1);
    std::unique_ptr<CDeviceHandle> clone = handle.Clone();
    EXPECT_TRUE(clone->IsOpen());
    // The addresses are compared: both handles refer to one descriptor, which must therefore
    // outlive them.
    EXPECT_EQ(&clone->GetDescriptor(), &descriptor);
}

// The second constructor argument is false, so closing is left to the guard.
TEST(DeviceHandle, GuardClosesAHandleItDoesNotOwn) {
    ScratchFile file;
    CDeviceDescriptor descriptor;
    descriptor.SetPath(OpenablePath(file).c_str(), DeviceKind::kDevice, -1);
    CDeviceHandle handle(descriptor, false);
    {
        // The guard is set up before the open and closes whatever the handle holds when the block
        // ends.
        CDeviceHandleGuard guard(handle);
        handle.Open(0, -1);
        EXPECT_TRUE(handle.IsOpen());
    }
    EXPECT_FALSE(handle.IsOpen());
}

struct AspiCase {
    const char* path;
    int adapter; // -1: refused
};

class AspiAddresses : public testing::TestWithParam<AspiCase> {};

// The comparison with 0 lets adapter 0 count as a success; only -1 marks a refused text.
TEST_P(AspiAddresses, AreSixDigitsNamingAnAdapter) {
    int adapter = -1;
    bool parsed = CDeviceHandle::ParseAspiAddress(GetParam().path, adapter);
    EXPECT_EQ(parsed, GetParam().adapter >= 0);
    if (parsed) {
        EXPECT_EQ(adapter, GetParam().adapter);
    }
}

// The accepted texts are exactly six digits with a value up to 255. "000256" is one too high,
// "100002" breaks the leading zeros, and the rest have a wrong length or a character that is no
// digit.
INSTANTIATE_TEST_SUITE_P(Cases, AspiAddresses,
                         testing::Values(AspiCase{"000002", 2}, AspiCase{"000000", 0},
                                         AspiCase{"000255", 255}, AspiCase{"000256", -1},
                                         AspiCase{"", -1}, AspiCase{nullptr, -1},
                                         AspiCase{"00002", -1}, AspiCase{"0000021", -1},
                                         AspiCase{"0000x2", -1}, AspiCase{"100002", -1},
                                         AspiCase{"000 02", -1}, AspiCase{"\\\\.\\E:", -1}));

TEST(DeviceHandle, WindowsMeAdapterNumberIsNoSystemHandle) {
    if (!IsWindowsMe())
        GTEST_SKIP() << "Windows Me only";
    CDeviceDescriptor descriptor;
    descriptor.SetPath("000002", DeviceKind::kDevice, -1);
    CDeviceHandle handle(descriptor);
    // The adapter number itself is returned in the form of a handle: address "000002" gives the
    // value 2.
    EXPECT_EQ(handle.Open(0, -1), reinterpret_cast<HANDLE>(2));
    EXPECT_NE(handle.Close(), -1);
    EXPECT_FALSE(handle.IsOpen());
    // An empty or malformed address never becomes adapter 0.
    for (const char* path : {"", "0000", "garbage"}) {
        descriptor.SetPath(path, DeviceKind::kDevice, -1);
        EXPECT_EQ(handle.Open(0, -1), INVALID_HANDLE_VALUE) << path;
        EXPECT_FALSE(handle.IsOpen());
    }
}

TEST(DeviceHandle, MissingAccessServerFailsTheOpenCleanly) {
    int type = COSPlatform::Instance()->GetType();
    if (type < COSPlatform::kWindows2000)
        GTEST_SKIP() << "Windows 2000 and XP only";
    // A path that CreateFileA refuses: the fallback asks the access server, which is not
    // registered here.
    CDeviceDescriptor descriptor;
    descriptor.SetPath("\\\\.\\TessaryNoSuchDevice", DeviceKind::kDevice, -1);
    CDeviceHandle handle(descriptor);
    EXPECT_EQ(handle.Open(0, -1), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(handle.IsOpen());
    // The probe and the direct request are checked as well, so the failed open is tied to the
    // absent server.
    EXPECT_FALSE(CanCreateAccessServer());
    EXPECT_EQ(OpenDeviceThroughAccessServer("\\\\.\\C:"), INVALID_HANDLE_VALUE);
}

// The stand-in access server, registered under a class id of this process for the test.
class RegisteredAccessServer {
public:
    // Registers the library under a new random class id, then points the access code at that id.
    // If the key cannot be created, for example without administrator rights, registered stays
    // false and the test must stop.
    RegisteredAccessServer() {
        GUID clsid;
        CoCreateGuid(&clsid);
        wchar_t text[64] = {};
        // The id in braces takes 38 characters and a terminator, well within 64.
        StringFromGUID2(clsid, text, 64);
        char name[64] = {};
        WideCharToMultiByte(CP_ACP, 0, text, -1, name, sizeof(name), nullptr, nullptr);
        m_key = std::string("Software\\Classes\\CLSID\\") + name;
        std::string library = testsupport::TestLibrary("fake_access_server");
        HKEY key;
        std::string server = m_key + "\\InprocServer32";
        registered = RegCreateKeyExA(HKEY_LOCAL_MACHINE, server.c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS;
        if (registered) {
            // The unnamed value of InprocServer32 is where COM looks for the library's path. A
            // REG_SZ size includes the terminating zero, hence the added 1.
            RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                           static_cast<DWORD>(library.size() + 1));
            const char model[] = "Both";
            RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                           sizeof(model));
            RegCloseKey(key);
        }
        // Loaded here as well so that Get can reach the exports of the module that COM will use in
        // this process.
        module = LoadLibraryA(library.c_str());
        SetAccessServerClass(clsid);
    }
    ~RegisteredAccessServer() {
        // Puts the configured class back, so that later tests do not ask for an id whose key is
        // about to go.
        SetAccessServerClass(config::kAccessServerClsid);
        testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, m_key);
    }

    // The caller names the full function type, calling convention included, since nothing checks
    // it against the export. The result is null if the name is not exported.
    template <class F> F Get(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    bool registered = false;
    HMODULE module = nullptr;

private:
    std::string m_key;
};

// The open must go through three steps: the system refuses the path, the server is asked, and the
// handle it supplies is returned. The fake opens the scratch file whatever device name it
// receives, so the name can be checked separately.
TEST(DeviceHandle, RefusedOpenFallsBackToTheAccessServer) {
    if (COSPlatform::Instance()->GetType() < COSPlatform::kWindows2000)
        GTEST_SKIP() << "Windows 2000 and XP only";
    // COM must be ready on this thread before CoCreateGuid's id is used to create the server.
    EnsureComInitialised();
    RegisteredAccessServer server;
    ASSERT_TRUE(server.registered);
    auto serve = server.Get<void(__cdecl*)(const wchar_t*)>("FakeServerServe");
    auto lastRequest = server.Get<LONG(__cdecl*)(wchar_t*, int, DWORD*)>("FakeServerLastRequest");
    ASSERT_TRUE(serve != nullptr && lastRequest != nullptr);
    ScratchFile file;
    std::wstring served(file.path.begin(), file.path.end());
    // Tells the server which file to open before the handle can send its request.
    serve(served.c_str());

    CDeviceDescriptor descriptor;
    descriptor.SetPath("\\\\.\\TessaryServedDevice", DeviceKind::kDevice, -1);
    CDeviceHandle handle(descriptor);
    HANDLE value = handle.Open(0, -1);
    ASSERT_NE(value, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(handle.IsOpen());
    // A handle valid in this process, like one from CreateFileA.
    DWORD written = 0;
    // Writing three bytes proves that the handle works here and is not just a number from
    // elsewhere.
    EXPECT_TRUE(platform::WriteFile(value, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    wchar_t path[64] = {};
    DWORD processId = 0;
    EXPECT_EQ(lastRequest(path, 64, &processId), 0); // the server's object was released
    EXPECT_STREQ(path, L"\\\\.\\TessaryServedDevice");
    // The server needs the caller's process id to know which process the handle is for.
    EXPECT_EQ(processId, GetCurrentProcessId());
    EXPECT_NE(handle.Close(), -1);
    EXPECT_TRUE(CanCreateAccessServer());
    // The probe above created an object too, and this zero shows that it was released again.
    EXPECT_EQ(lastRequest(path, 64, &processId), 0);
}

// The second S_OK comes from a remembered result, since COM itself would answer S_FALSE to a
// repeated call. Thread ids can be reused, so the four rounds would also expose a record left by
// an ended thread: COM would then not be set up and again would be S_OK.
TEST(ComSetUp, RememberedForTheThreadThatDidIt) {
    // Several threads one after another, each with its own COM set-up.
    for (int i = 0; i < 4; ++i) {
        HRESULT first = E_FAIL, second = E_FAIL, again = E_FAIL;
        // The results are captured by reference and read after the call, on the test's own thread.
        testsupport::RunOnNewThread([&] {
            first = EnsureComInitialised();
            second = EnsureComInitialised();
            // COM really is initialised on this thread now.
            again = CoInitialize(nullptr);
            // Balances only the test's own CoInitialize; the set-up made by EnsureComInitialised
            // is left alone.
            if (SUCCEEDED(again))
                CoUninitialize();
        });
        EXPECT_EQ(first, S_OK) << i;
        EXPECT_EQ(second, S_OK) << i;
        EXPECT_EQ(again, S_FALSE) << i;
    }
}

// Here the thread has set up COM by itself first. Both calls then pass on COM's S_FALSE, where a
// set-up of their own would give S_OK twice.
TEST(ComSetUp, SomeoneElsesSetUpIsNotRecorded) {
    HRESULT first = E_FAIL, second = E_FAIL;
    testsupport::RunOnNewThread([&] {
        CoInitialize(nullptr);
        first = EnsureComInitialised();
        second = EnsureComInitialised();
    });
    EXPECT_EQ(first, S_FALSE);
    EXPECT_EQ(second, S_FALSE);
}

} // namespace
