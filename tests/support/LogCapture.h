#pragma once

#include "source/base/Logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Collects the library's log messages while it exists (one capture at a time).
class LogCapture : public CLogSink {
public:
    LogCapture();
    ~LogCapture() override;
    void Write(unsigned int level, const char* text) override;
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    int Count(const std::string& text) const;
    // Every line so far, in order, each ended by a line feed.
    std::string Text() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace testsupport
