// Writes on a second thread, so that writing one buffer overlaps with filling the next one.
#pragma once

#include "io.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tlac {

class AsyncWriter final : public Writer {
  public:
    explicit AsyncWriter(Writer& sink);
    ~AsyncWriter() override;
    AsyncWriter(const AsyncWriter&) = delete;
    AsyncWriter& operator=(const AsyncWriter&) = delete;

    // Waits for the write before it, then hands the bytes to the thread. Once a write has
    // failed, reports that failure and takes nothing more.
    IoResult write(const char* data, std::size_t size) override;
    IoResult finish() override;

  private:
    void run();
    // Called with the lock held: waits until no write is in progress.
    void wait_idle(std::unique_lock<std::mutex>& lock);

    Writer& sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_; // last, so that it starts once everything above is set up
};

} // namespace tlac
