// Writes on a second thread, so that writing one buffer overlaps with filling the next, once a
// large output shows that this pays. Into a pipe the reader already gives that overlap and a
// thread only costs CPU, so only an output into a file starts one; small runs never do. Where
// the thread cannot be started, the writes are made on the caller's thread.
#pragma once

#include "io.hpp"
#include "platform.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tlac {

class BackgroundWriter final : public Writer {
  public:
    // The thread starts at the first write of at least `start_at` bytes; 0 never starts it.
    BackgroundWriter(Writer& sink, std::size_t start_at) : sink_(sink), start_at_(start_at) {}
    ~BackgroundWriter() override;
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // On the thread: waits for the write before it, then hands the bytes over. Once a write has
    // failed, reports that failure and takes nothing more.
    IoResult write(const char* data, std::size_t size) override;
    IoResult finish() override;
    bool holds_data() const override { return thread_ != nullptr; }

  private:
    void run();
    // Called with the lock held: waits until no write is in progress.
    void wait_idle(std::unique_lock<std::mutex>& lock);

    Writer& sink_;
    const std::size_t start_at_;
    bool tried_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    int error_ = 0;
    platform::Thread* thread_ = nullptr; // started by the first large write
};

} // namespace tlac
