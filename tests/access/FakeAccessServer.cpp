// A stand-in for the maker's access server, as an in-process COM server for the tests: it
// opens the file that the test names, whatever device path it is asked for, and records
// what it was asked.
#include "source/access/LibraryConfig.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <string>

namespace {

// Callers bind to OpenDevice by its place in the table, the first slot after the seven of IUnknown
// and IDispatch. A method declared before it would shift that slot.
struct IServedDevice : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE OpenDevice(BSTR* path, HANDLE* handle, DWORD* processId) = 0;
};

std::wstring g_servedFile;
std::wstring g_lastPath;
DWORD g_lastProcess = 0;
// Raised by CreateInstance and lowered by the last Release, so a test can tell whether its client
// let go of the objects.
LONG g_objects = 0;

class ServedDevice final : public IServedDevice {
public:
    // The three known interfaces share one pointer, since the class has a single chain of bases.
    // Success adds a reference for the caller; failure clears the output.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == config::kAccessServerIid) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_references); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because the member no longer exists after the delete.
        LONG left = InterlockedDecrement(&m_references);
        if (left == 0) {
            InterlockedDecrement(&g_objects);
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenDevice(BSTR* path, HANDLE* handle, DWORD* processId) override {
        // A null path is recorded as an empty string and a missing process id as 0.
        g_lastPath = path != nullptr && *path != nullptr ? *path : L"";
        g_lastProcess = processId != nullptr ? *processId : 0;
        *handle =
            CreateFileW(g_servedFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // The server runs inside the client's process, so the handle is valid there as it is and
        // becomes the caller's to close.
        return *handle == INVALID_HANDLE_VALUE ? E_FAIL : S_OK;
    }

private:
    // The first reference belongs to CreateInstance, which gives it up once the caller has its
    // own.
    LONG m_references = 1;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object, so the counts are constants and nothing ever deletes it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* device = new ServedDevice;
        InterlockedIncrement(&g_objects);
        HRESULT result = device->QueryInterface(iid, out);
        // Leaves the caller's reference as the only one. If the interface was refused, this is the
        // last reference and destroys the device, which also takes the object count back down.
        device->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

extern "C" __declspec(dllexport) HRESULT
    __stdcall DllGetClassObject(REFCLSID, REFIID iid, void** out) {
    // The class id is ignored: a request for any class gets this factory.
    return g_factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() {
    // Keeps COM from unloading the library, so the recorded path and process id survive until the
    // test reads them.
    return S_FALSE;
}

extern "C" __declspec(dllexport) void __cdecl FakeServerServe(const wchar_t* file) {
    g_servedFile = file;
}

// The path and process id of the last request, and the objects still alive.
extern "C" __declspec(dllexport) LONG
    __cdecl FakeServerLastRequest(wchar_t* path, int size, DWORD* processId) {
    lstrcpynW(path, g_lastPath.c_str(), size);
    *processId = g_lastProcess;
    return g_objects;
}
