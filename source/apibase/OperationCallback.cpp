#include "source/apibase/OperationCallback.h"

#include <cstdint>

template <typename Call> void CSafeCallback::forward(Call call) {
    if (m_client == nullptr) {
        return;
    }
    try {
        call(*m_client);
    } catch (...) {
        // A client's failure must not unwind through the library.
    }
}

void CSafeCallback::progress(int value) {
    forward([&](COperationCallback& client) { client.progress(value); });
}

void CSafeCallback::opDone() {
    forward([](COperationCallback& client) { client.opDone(); });
}

void CSafeCallback::opError(int code, const char* text) {
    forward([&](COperationCallback& client) { client.opError(code, text); });
}

void CSafeCallback::reconnectionDone() {
    forward([](COperationCallback& client) { client.reconnectionDone(); });
}

void CSafeCallback::reconnectionError(int code, const char* text) {
    forward([&](COperationCallback& client) { client.reconnectionError(code, text); });
}

void CProgressRange::progress(int value) {
    // The factor is the single-precision value nearest to 0.01, just below it, so that an
    // exact multiple of 100 reports one less than the exact quotient.
    const double factor = static_cast<double>(0.01f);
    const std::uint32_t increment = static_cast<std::uint32_t>(value) & 0xFFFF;
    const std::uint32_t span =
        static_cast<std::uint32_t>(m_end) - static_cast<std::uint32_t>(m_start);
    const double delta = static_cast<double>(span) * increment * factor;
    // Sums wrap rather than overflow: only the low 16 bits reach the client.
    const auto truncated = static_cast<std::uint32_t>(static_cast<std::int64_t>(delta));
    m_accumulated = static_cast<int>(static_cast<std::uint32_t>(m_accumulated) + truncated);
    if (m_client != nullptr) {
        m_client->progress(static_cast<int>(static_cast<std::uint32_t>(m_start) +
                                            static_cast<std::uint32_t>(m_accumulated)));
    }
}

void CProgressRange::opDone() {
    if (m_client != nullptr) {
        m_client->opDone();
    }
    m_accumulated = 0;
}

void CProgressRange::opError(int code, const char* text) {
    m_accumulated = 0;
    if (m_client != nullptr) {
        m_client->opError(code, text);
    }
}

void CProgressRange::reconnectionDone() {
    if (m_client != nullptr) {
        m_client->reconnectionDone();
    }
}

void CProgressRange::reconnectionError(int code, const char* text) {
    if (m_client != nullptr) {
        m_client->reconnectionError(code, text);
    }
}
