#pragma once
// Things work on the pool's threads uses again rather than makes anew: a
// frame walker (FAAD2 builds its tables when one opens) or a buffer (a fresh
// one costs an allocation and its page faults). Whichever thread ends with
// one puts it back for the next job.

#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class Shelf {
public:
    // An idle one, or null when none is.
    std::unique_ptr<T> take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_idle.empty()) return nullptr;
        std::unique_ptr<T> thing = std::move(m_idle.back());
        m_idle.pop_back();
        return thing;
    }
    void giveBack(std::unique_ptr<T> thing)
    {
        if (!thing) return;
        const std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(thing));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<T>> m_idle;
};
