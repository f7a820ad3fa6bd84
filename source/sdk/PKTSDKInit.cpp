#include "source/sdk/PKTSDKInit.h"

#include "source/accessmode/AccessModeFactory.h"
#include "source/access/OSPlatform.h"
#include "source/api/APISetBuilder.h"
#include "source/base/LibraryVersion.h"
#include "source/base/Logger.h"
#include "source/devices/DevicePollThread.h"
#include "source/devices/DeviceWindowNotifier.h"
#include "source/devices/SystemPopupSuppressor.h"
#include "source/devices/TransparentReconnectionsManager.h"
#include "source/devices/PKTSDK.h"
#include "source/hid/HIDHandleMgr.h"
#include "source/hid/ProcessHIDChannel.h"
#include "source/hiddenarea/CookieImpl.h"
#include "source/storage/DepositImpl.h"

#include <memory>
#include <windows.h>

const char* SDKVersion() {
    return kLibraryVersion;
}

void SDKInit() {
    static CDebugOutputSink sink;
    CLogger::Instance()->AddSink("PKTSDK_LOG", &sink);
    CLogger::Instance()->SetFormat("[PKTSDK] [%t][%T]: %M");
    PKT_DEBUG("SDK init, library version %s, process %d", SDKVersion(),
              static_cast<int>(::GetCurrentProcessId()));
    COSPlatform::Instance();
    CAccessModeFactory::Instance();
    CAPISetBuilder* builder = CAPISetBuilder::Instance();
    builder->setPrototype(std::make_unique<CCookieImpl>());
    builder->setPrototype(std::make_unique<CDepositImpl>());
    builder->setPrototype(std::make_unique<CDepositExtensionImpl>());
    CAPIBuilder::Install(builder);
    CPKTSDK::Instance();
    CDevicePollThread* thread = CDevicePollThread::Instance();
    thread->ResetImplementation();
    CTransparentReconnectionsManager::Instance();
    CHIDHandleMgr::Instance();
    CSystemPopupSuppressor::Instance();
    CDeviceWindowNotifier::Instance(); // starts listening, and with it the poll thread
    // After a shut-down the notifier exists already.
    if (!thread->isRunning())
        thread->start();
}

void SDKFini() {
    // A reconnection under way still uses its device object and needs the poll thread.
    bool idle = CTransparentReconnectionsManager::Instance()->waitUntilIdle(
        CTransparentReconnectionsManager::kShutDownWaitMs);
    if (!idle)
        PKT_ERROR("SDKFini - a transparent reconnection is still under way, its device objects "
                  "are kept");
    CHIDHandleMgr::Instance()->closeAll(); // cuts short an exchange of the poll thread
    CDevicePollThread::Instance()->stop();
    CProcessHIDChannel::Instance()->Stop();
    // A handle that an exchange opened again before the poll thread ended.
    CHIDHandleMgr::Instance()->closeAll();
    CDevicePollThread::Instance()->ClearPendingEvents();
    if (idle)
        CPKTSDK::Instance()->ReleaseDevices();
    PKT_DEBUG("SDK fini, process %d", static_cast<int>(::GetCurrentProcessId()));
}
