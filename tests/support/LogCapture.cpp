#include "tests/support/LogCapture.h"

#include <algorithm>
#include <atomic>

namespace testsupport {
namespace {

// The logger keeps its sinks for the whole process: one forwarding sink, registered once,
// hands the messages to the capture that exists at the time.
class ForwardingSink : public CLogSink {
public:
    void Write(unsigned int level, const char* text) override {
        if (LogCapture* capture = current.load())
            capture->Write(level, text);
    }
    std::atomic<LogCapture*> current{nullptr};
};

ForwardingSink& Forwarder() {
    static ForwardingSink* sink = [] {
        auto* created = new ForwardingSink;
        CLogger::Instance()->AddSink("TEST_CAPTURE", created);
        CLogger::Instance()->SetFormat("%M");
        return created;
    }();
    return *sink;
}

} // namespace

LogCapture::LogCapture() {
    Forwarder().current = this;
}

LogCapture::~LogCapture() {
    Forwarder().current = nullptr;
}

void LogCapture::Write(unsigned int, const char* text) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.emplace_back(text);
}

int LogCapture::Count(const std::string& text) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& line) {
        return line.find(text) != std::string::npos;
    }));
}

std::string LogCapture::Text() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.clear();
}

} // namespace testsupport
