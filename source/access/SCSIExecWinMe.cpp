#include "source/access/SCSIExecWinMe.h"

#include "platform/Clock.h"
#include "platform/Device.h"
#include "source/base/Logger.h"
#include "source/base/Runnable.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::uint8_t StatusByte(DWORD supportInfo) {
    // The status is the second byte: 0x0103 gives status 1, with 3 adapters in the low byte.
    return (supportInfo >> 8) & 0xFF;
}

} // namespace

bool CSCSIExecWinMe::fillRequest(CAspiExecRequest& request, HANDLE device, const unsigned char* cdb,
                                 std::uint32_t cdbLength, unsigned char* data,
                                 std::uint32_t dataLength, unsigned char dataIn, HANDLE event) {
    // On this path the device value is an adapter number, not a system handle. The block stores it
    // in one byte, so 256 would turn into adapter 0 without this check.
    std::uintptr_t adapter = reinterpret_cast<std::uintptr_t>(device);
    if (adapter > 255 || cdbLength > kMaxCdbLength || (cdbLength > 0 && cdb == nullptr))
        return false;
    // Zeroing also sets the status to pending, which Send relies on, and leaves target and unit at
    // 0.
    std::memset(&request, 0, sizeof(request));
    request.command = kExecCommand;
    request.adapter = static_cast<std::uint8_t>(adapter);
    request.flags = (dataIn != 0 ? kFlagDataIn : kFlagDataOut) | kFlagEventNotify;
    request.bufferLength = dataLength;
    request.buffer = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
    request.senseLength = kSenseLength;
    request.cdbLength = static_cast<std::uint8_t>(cdbLength);
    request.completionEvent = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(event));
    if (cdbLength > 0)
        std::memcpy(request.cdb, cdb, cdbLength);
    return true;
}

void CSCSIExecWinMe::init() {
    CLockGuard guard(m_lock);
    if (m_module != nullptr)
        return;
    m_module = platform::LoadLibraryA("wnaspi32.dll");
    if (m_module != nullptr) {
        m_send = reinterpret_cast<SendCommand>(
            reinterpret_cast<void*>(platform::GetProcAddress(m_module, "SendASPI32Command")));
        m_supportInfo = reinterpret_cast<SupportInfo>(
            reinterpret_cast<void*>(platform::GetProcAddress(m_module, "GetASPI32SupportInfo")));
    }
    if (m_send != nullptr && m_supportInfo != nullptr) {
        std::uint8_t status = StatusByte(m_supportInfo());
        if (status == kStatusDone || status == kStatusNoAdapters) {
            PKT_ERROR("CSCSIExecWinMe::init ASAPI Dll loaded\n");
            return;
        }
    }
    Unload();
    PKT_ERROR("CSCSIExecWinMe::init ERROR loading the ASAPI Dll\n");
}

void CSCSIExecWinMe::uninit() {
    CLockGuard guard(m_lock);
    if (m_module == nullptr)
        return;
    if (m_abandoned->load() > 0) {
        PKT_ERROR("CSCSIExecWinMe::uninit - a command is still with ASPI, the Dll stays loaded\n");
        return;
    }
    Unload();
    PKT_ERROR("CSCSIExecWinMe::init ASAPI Dll unloaded\n");
}

bool CSCSIExecWinMe::isLoaded() {
    CLockGuard guard(m_lock);
    return m_module != nullptr;
}

// Both callers already hold m_lock. Clearing the pointers with the module matters, since Exec and
// hostAdapterCount test them and not the module.
void CSCSIExecWinMe::Unload() {
    if (m_module != nullptr)
        platform::FreeLibrary(m_module);
    m_module = nullptr;
    m_send = nullptr;
    m_supportInfo = nullptr;
}

std::uint32_t CSCSIExecWinMe::hostAdapterCount() {
    CLockGuard guard(m_lock);
    if (m_supportInfo == nullptr)
        return 0;
    DWORD info = m_supportInfo();
    // The whole word is returned, status byte included: 0x0103 comes back as 259, so a caller must
    // mask the low byte to get 3.
    return StatusByte(info) == kStatusDone ? info : 0;
}

// One command in flight. ASPI writes the block and the data from its own thread until the
// command completes, so they live on the heap, apart from the caller's buffer. The data may
// be a password: it is wiped before the memory is released.
struct CSCSIExecWinMe::Call {
    CAspiExecRequest request;
    std::vector<unsigned char> data;
    HANDLE event = nullptr;

    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() {
        // SecureZeroMemory is used because a plain memset just before release may be optimised
        // away. Destroying a Call is right only when ASPI no longer uses it.
        SecureZeroMemory(&request, sizeof(request));
        if (!data.empty())
            SecureZeroMemory(data.data(), data.size());
        if (event != nullptr)
            CloseHandle(event);
    }
};

namespace {

// Keeps a command that did not complete in time until ASPI completes it, then releases it.
// It counts among the executor's abandoned commands until then.
class CAbandonedCall : public CRunnable {
public:
    CAbandonedCall(std::unique_ptr<CSCSIExecWinMe::Call> call,
                   std::shared_ptr<std::atomic<int>> abandoned)
        : m_call(std::move(call)), m_abandoned(std::move(abandoned)) {
        ++*m_abandoned;
    }
    // Without a thread to wait, the command stays with ASPI, which may still write it: it is
    // never released, and counts for good.
    ~CAbandonedCall() override {
        if (m_call)
            m_call.release();
        else
            --*m_abandoned;
    }
    void run() override {
        platform::WaitForSingleObject(m_call->event, INFINITE);
        m_call.reset();
    }

private:
    std::unique_ptr<CSCSIExecWinMe::Call> m_call;
    std::shared_ptr<std::atomic<int>> m_abandoned;
};

} // namespace

bool CSCSIExecWinMe::Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength,
                          unsigned char* data, std::uint32_t dataLength, unsigned char dataIn,
                          unsigned char) {
    CLockGuard guard(m_lock);
    if (m_send == nullptr)
        return false;
    auto call = std::make_unique<Call>();
    if (data != nullptr && dataLength > 0)
        call->data.assign(data, data + dataLength);
    unsigned char* buffer = call->data.empty() ? nullptr : call->data.data();
    call->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (call->event == nullptr || !fillRequest(call->request, device, cdb, cdbLength, buffer,
                                               dataLength, dataIn, call->event))
        return false;
    bool ok = false;
    if (!Send(*call, ok)) {
        PKT_ERROR("CSCSIExecWinMe::Exec - the command did not complete in time\n");
        StartThread(new CAbandonedCall(std::move(call), m_abandoned));
        return false;
    }
    if (dataIn != 0 && buffer != nullptr)
        std::memcpy(data, buffer, dataLength);
    return ok;
}

bool CSCSIExecWinMe::Send(Call& call, bool& ok) {
    // Volatile forces a fresh read at each call, as the byte changes outside this thread.
    auto status = [&] { return reinterpret_cast<volatile std::uint8_t&>(call.request.status); };
    try {
        ResetEvent(call.event);
        m_send(&call.request);
        // ASPI writes the status from its own thread once the command completes.
        if (status() == kStatusPending &&
            platform::WaitForSingleObject(call.event, kCompletionWaitMs) != WAIT_OBJECT_0 &&
            status() == kStatusPending)
            return false;
        ok = status() == kStatusDone;
    } catch (...) {
        PKT_DEBUG("CSCSIExecWinMe::Exec - Exception - SCSI execution failed");
        ok = false;
    }
    return true;
}
