#pragma once
// Named values in a device's hidden area, through its "Cookie API" object. Keeps the
// device's API registry alive while it holds the object.
#include <memory>

class CAPIBase;
class CCookieImpl;
class CDeviceImpl;

class CCookieFacade {
public:

    explicit CCookieFacade(const CDeviceImpl& device);

    int setCookie(const char* section, const char* entry, const char* value);
    int getCookie(const char* section, const char* entry, char* value, unsigned& length);
    bool hasCookie() const { return m_cookie != nullptr; }

private:
    // The registry's "Cookie API" object, or none when it holds none of that class.
    CCookieImpl* cookie() const;

    std::shared_ptr<CAPIBase> m_cookie;
};
