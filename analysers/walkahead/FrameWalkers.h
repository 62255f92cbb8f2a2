#pragma once
// The AAC frame walkers of work on the pool's threads. Opening a decoder
// costs (FAAD2 builds its tables), so each walker is kept for the next walk
// of its owner, whichever thread runs it.

#include "analysers/audio/AacFrameWalker.h"

#include <memory>
#include <mutex>
#include <vector>

class FrameWalkers {
public:
    // An idle walker, or a new one.
    std::unique_ptr<AacFrameWalker> take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_idle.empty()) return std::make_unique<AacFrameWalker>();
        std::unique_ptr<AacFrameWalker> walker = std::move(m_idle.back());
        m_idle.pop_back();
        return walker;
    }
    void giveBack(std::unique_ptr<AacFrameWalker> walker)
    {
        const std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(walker));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<AacFrameWalker>> m_idle;
};
