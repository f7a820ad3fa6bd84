#pragma once
#include "platform/Clock.h"
#include "source/base/CriticalSection.h"
#include "source/base/Event.h"

#include <cstddef>
#include <deque>
#include <memory>

// A bounded first-in-first-out queue between threads. It owns the items it holds; a null
// item is a valid item. Every wait has a time limit.
template <class T> class CBlockingQueue {
public:
    static constexpr std::size_t kDefaultCapacity = 256;

    // A capacity of 0 means the default.
    explicit CBlockingQueue(std::size_t capacity = 0)
        : m_capacity(capacity ? capacity : kDefaultCapacity), m_notFull(false, false, nullptr),
          m_notEmpty(false, false, nullptr) {}
    CBlockingQueue(const CBlockingQueue&) = delete;
    CBlockingQueue& operator=(const CBlockingQueue&) = delete;

    // Waits while the queue is full, at most the time; false (the item is dropped) when the
    // time ran out.
    bool push(std::unique_ptr<T> item, DWORD milliseconds) {
        Deadline deadline(milliseconds);
        for (;;) {
            {
                CLockGuard guard(m_lock);
                if (m_items.size() < m_capacity) {
                    m_items.push_back(std::move(item));
                    m_notEmpty.Set();
                    if (m_items.size() < m_capacity)
                        m_notFull.Set();
                    return true;
                }
            }
            if (!deadline.Wait(m_notFull))
                return false;
        }
    }

    // Waits while the queue is empty, at most the time; false when the time ran out.
    bool pop(std::unique_ptr<T>& item, DWORD milliseconds) {
        Deadline deadline(milliseconds);
        for (;;) {
            {
                CLockGuard guard(m_lock);
                if (!m_items.empty()) {
                    item = std::move(m_items.front());
                    m_items.pop_front();
                    m_notFull.Set();
                    if (!m_items.empty())
                        m_notEmpty.Set();
                    return true;
                }
            }
            if (!deadline.Wait(m_notEmpty))
                return false;
        }
    }

    // Drops every item.
    void clear() {
        CLockGuard guard(m_lock);
        m_items.clear();
        m_notFull.Set();
    }

    std::size_t size() {
        CLockGuard guard(m_lock);
        return m_items.size();
    }

private:
    class Deadline {
    public:
        explicit Deadline(DWORD milliseconds)
            : m_start(platform::GetTickCount()), m_limit(milliseconds) {}
        // Waits for the event within what is left of the time; false once none is left.
        bool Wait(CEvent& event) {
            if (m_limit == INFINITE) {
                event.Wait();
                return true;
            }
            DWORD spent = platform::GetTickCount() - m_start;
            if (spent >= m_limit)
                return false;
            event.WaitFor(m_limit - spent);
            return true;
        }

    private:
        DWORD m_start;
        DWORD m_limit;
    };

    std::size_t m_capacity;
    std::deque<std::unique_ptr<T>> m_items;
    CEvent m_notFull;
    CEvent m_notEmpty;
    CCriticalSection m_lock;
};
