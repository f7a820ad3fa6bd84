#pragma once
#include <map>
#include <memory>
#include <string>

class CDeviceImpl;
class CFirmwareVersion;

// Root of the objects that copy themselves.
class CCloneable {
public:
    virtual ~CCloneable() = default;
    virtual CCloneable* clone() const = 0;
};

// A named interface of one device.
class CAPIBase : public CCloneable {
public:
    explicit CAPIBase(std::string name, CDeviceImpl* device = nullptr)
        : m_name(std::move(name)), m_device(device) {}
    CAPIBase(const CAPIBase&) = default;
    CAPIBase* clone() const override = 0;
    virtual void attach(CDeviceImpl* device) { m_device = device; }
    const std::string& getName() const { return m_name; }
    CDeviceImpl* getDevice() const { return m_device; }

private:
    std::string m_name;
    CDeviceImpl* m_device;
};

// A device's API objects by name; it owns them and holds at most one per name.
class CAPIRegistry {
public:
    CAPIRegistry() = default;
    CAPIRegistry(const CAPIRegistry&) = delete;
    CAPIRegistry& operator=(const CAPIRegistry&) = delete;

    // Keeps a clone of the object unless its name is taken.
    void add(const CAPIBase& api);
    // Takes the object itself unless its name is taken; then the object is destroyed.
    void add(std::unique_ptr<CAPIBase> api);
    CAPIBase* find(const std::string& name) const;
    void clear() { m_apis.clear(); }
    std::size_t size() const { return m_apis.size(); }

private:
    std::map<std::string, std::unique_ptr<CAPIBase>> m_apis;
};

// Fills a device's registry with the API objects its firmware version offers. The API
// objects come with their own part of the library, which installs its builder; until one is
// installed, devices offer no API objects.
class CAPIBuilder {
public:
    virtual ~CAPIBuilder() = default;
    virtual bool registerAPIsForVersion(const CFirmwareVersion& version, CAPIRegistry& registry,
                                        CDeviceImpl* device) = 0;

    static void Install(CAPIBuilder* builder);
    static CAPIBuilder* Installed();
};
