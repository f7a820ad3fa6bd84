#include "source/api/CookieFacade.h"

#include "source/api/APIObjects.h"
#include "source/devices/DeviceImpl.h"

CCookieFacade::CCookieFacade(const CDeviceImpl& device)
    : m_cookie(device.FindApi(kCookieApiName)) {}

int CCookieFacade::setCookie(const char*, const char*, const char*) {
    return cookie();
}

int CCookieFacade::getCookie(const char*, const char*, char*, unsigned&) {
    return cookie();
}
