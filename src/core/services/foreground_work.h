#pragma once
// Work the window waits for (a chat page being decrypted, a search running): while any is under
// way, background work (the message indexer) pauses so the cores serve the window first. A Hold
// counts one piece of such work for as long as it lives; any thread.

#include <atomic>

class ForegroundWork
{
public:
    class Hold
    {
    public:
        Hold() { counter().fetch_add(1, std::memory_order_relaxed); }
        ~Hold() { counter().fetch_sub(1, std::memory_order_relaxed); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    static bool busy() { return counter().load(std::memory_order_relaxed) > 0; }

private:
    static std::atomic<int>& counter()
    {
        static std::atomic<int> running{0};
        return running;
    }
};
