#pragma once
#include "source/base/CriticalSection.h"
#include "source/access/SCSIExec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The ASPI "execute SCSI command" request block, 80 bytes.
#pragma pack(push, 1)
struct CAspiExecRequest {
    std::uint8_t command; // 2: execute a SCSI command
    std::uint8_t status;  // set by ASPI: 0 pending, 1 completed without error
    std::uint8_t adapter; // host adapter number
    std::uint8_t flags;   // 0x08 data in or 0x10 data out, with 0x40 event notification
    std::uint32_t headerReserved;
    std::uint8_t target;
    std::uint8_t lun;
    std::uint16_t reserved1;
    std::uint32_t bufferLength;
    std::uint32_t buffer;     // address of the data buffer
    std::uint8_t senseLength; // 14
    std::uint8_t cdbLength;   // at most 16
    std::uint8_t adapterStatus;
    std::uint8_t targetStatus;
    std::uint32_t completionEvent; // the event signalled on completion
    std::uint8_t reserved2[20];
    std::uint8_t cdb[16];
    std::uint8_t sense[16];
};
#pragma pack(pop)
static_assert(sizeof(CAspiExecRequest) == 80);
static_assert(offsetof(CAspiExecRequest, target) == 8);
static_assert(offsetof(CAspiExecRequest, lun) == 9);
static_assert(offsetof(CAspiExecRequest, bufferLength) == 12);
static_assert(offsetof(CAspiExecRequest, buffer) == 16);
static_assert(offsetof(CAspiExecRequest, senseLength) == 20);
static_assert(offsetof(CAspiExecRequest, cdbLength) == 21);
static_assert(offsetof(CAspiExecRequest, targetStatus) == 23);
static_assert(offsetof(CAspiExecRequest, completionEvent) == 24);
static_assert(offsetof(CAspiExecRequest, cdb) == 48);
static_assert(offsetof(CAspiExecRequest, sense) == 64);

// Windows Me: commands through ASPI ("wnaspi32.dll"), one at a time per process.
class CSCSIExecWinMe : public CSCSIExec {
public:
    static constexpr std::uint8_t kExecCommand = 2;
    static constexpr std::uint8_t kStatusPending = 0;
    static constexpr std::uint8_t kStatusDone = 1;
    static constexpr std::uint8_t kStatusNoAdapters = 0xE8;
    static constexpr std::uint8_t kFlagDataIn = 0x08;
    static constexpr std::uint8_t kFlagDataOut = 0x10;
    static constexpr std::uint8_t kFlagEventNotify = 0x40;
    static constexpr std::uint8_t kSenseLength = 14;
    // How long a command may take to complete (program clock). One that does not complete
    // in time fails; its request block and data stay with ASPI, which may still write them,
    // and are wiped and released once ASPI completes the command.
    static constexpr DWORD kCompletionWaitMs = 60000;

    CSCSIExecWinMe() = default;
    // Does not unload ASPI.
    ~CSCSIExecWinMe() override = default;

    bool Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength, unsigned char* data,
              std::uint32_t dataLength, unsigned char dataIn, unsigned char lun) override;

    // Loads ASPI unless it is loaded.
    void init();
    // Unloads ASPI, unless a command that did not complete in time is still with it: that
    // one is only wiped and released once ASPI completes it, so the layer stays.
    void uninit();
    bool isLoaded();
    // The support-info word when ASPI reports success, else 0; its low byte is the number
    // of host adapters.
    std::uint32_t hostAdapterCount();

    // The request block for one command; false when the adapter or CDB cannot be sent.
    static bool fillRequest(CAspiExecRequest& request, HANDLE device, const unsigned char* cdb,
                            std::uint32_t cdbLength, unsigned char* data, std::uint32_t dataLength,
                            unsigned char dataIn, HANDLE event);

    // One command in flight, wiped when released.
    struct Call;

private:
    using SendCommand = DWORD(__cdecl*)(void*);
    using SupportInfo = DWORD(__cdecl*)();

    // Whether the command completed; ok tells whether it succeeded.
    bool Send(Call& call, bool& ok);
    void Unload();

    CCriticalSection m_lock;
    // Commands still with ASPI after their time-out, shared with the threads that wait for
    // them, which may outlive the executor.
    std::shared_ptr<std::atomic<int>> m_abandoned = std::make_shared<std::atomic<int>>(0);
    HMODULE m_module = nullptr;
    SendCommand m_send = nullptr;
    SupportInfo m_supportInfo = nullptr;
};
