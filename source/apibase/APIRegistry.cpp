#include "source/apibase/APIRegistry.h"

#include <atomic>

namespace {

std::atomic<CAPIBuilder*> g_builder{nullptr};

} // namespace

void CAPIRegistry::add(const CAPIBase& api) {
    if (m_apis.count(api.getName()))
        return;
    m_apis.emplace(api.getName(), std::unique_ptr<CAPIBase>(api.clone()));
}

void CAPIRegistry::add(std::unique_ptr<CAPIBase> api) {
    std::string name = api->getName();
    m_apis.emplace(std::move(name), std::move(api));
}

CAPIBase* CAPIRegistry::find(const std::string& name) const {
    auto found = m_apis.find(name);
    return found == m_apis.end() ? nullptr : found->second.get();
}

void CAPIBuilder::Install(CAPIBuilder* builder) {
    g_builder.store(builder);
}

CAPIBuilder* CAPIBuilder::Installed() {
    return g_builder.load();
}
