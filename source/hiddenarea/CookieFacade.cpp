#include "source/hiddenarea/CookieFacade.h"

#include "source/base/ResultCodes.h"
#include "source/api/APIObjects.h"
#include "source/devices/DeviceImpl.h"
#include "source/hiddenarea/CookieImpl.h"

CCookieFacade::CCookieFacade(const CDeviceImpl& device)
    : m_cookie(device.FindApi(kCookieApiName)) {}

CCookieImpl* CCookieFacade::cookie() const {
    return dynamic_cast<CCookieImpl*>(m_cookie.get());
}

int CCookieFacade::setCookie(const char* section, const char* entry, const char* value) {
    CCookieImpl* api = cookie();
    return api ? api->setCookie(section, entry, value) : result::kNotAvailable;
}

int CCookieFacade::getCookie(const char* section, const char* entry, char* value,
                             unsigned& length) {
    CCookieImpl* api = cookie();
    return api ? api->getCookie(section, entry, value, length) : result::kNotAvailable;
}
