// A device thread with the wake and sleep protocol of the scanner's threads:
// while awake it runs its pass again and again as long as the pass returns
// true; after false, or once put to sleep, it sleeps until activated again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class VgDeviceThread {
public:
    using Pass = std::function<bool()>;

    VgDeviceThread(std::string name, Pass pass);
    ~VgDeviceThread();
    VgDeviceThread(const VgDeviceThread&) = delete;
    VgDeviceThread& operator=(const VgDeviceThread&) = delete;

    // Creates the thread, running at once with `start`, else asleep.
    void initThread(bool start);
    // Wakes a sleeping thread (and clears a request to sleep).
    void activate();
    // With true the thread sleeps after its current pass.
    void setToSleep(bool sleep);
    // The request to sleep or stop that a pass tests first.
    bool sleepRequested() const { return m_sleepRequested.load(); }
    // Returns once the thread sleeps (its current pass has ended).
    void waitForFinish();
    // True while the thread runs passes (from its activation until it sleeps).
    bool isAwake() const;
    // Ends the thread after its current pass and waits for it.
    void terminateThread();
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    const std::string& name() const { return m_name; }

private:
    void run();

    const std::string m_name;
    const Pass m_pass;
    mutable std::mutex m_mutex; // guards m_awake, m_activations and m_stopping
    std::condition_variable m_changed;
    bool m_awake = false;
    bool m_stopping = false;
    unsigned long m_activations = 0;
    std::atomic<bool> m_sleepRequested{false};
    std::thread m_thread;
};
