// Writes on a second thread, so that writing the buffers overlaps with filling the next ones, once
// a large output shows that this pays. Into a pipe the reader already gives that overlap and a
// thread only costs CPU, so only an output into a file starts one; small runs never do. Where
// the thread cannot be started, the writes are made on the caller's thread.
#pragma once

#include "io.hpp"
#include "platform.hpp"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tlac {

class BackgroundWriter final : public Writer {
  public:
    // Writes handed over and not yet done, at most: the thread goes from one to the next without
    // waiting for the filter, and the filter fills a buffer while as many others wait.
    static constexpr std::size_t DEPTH = 3;

    // The thread starts at the first write of at least `start_at` bytes; 0 never starts it.
    BackgroundWriter(Writer& sink, std::size_t start_at) : sink_(sink), start_at_(start_at) {}
    ~BackgroundWriter() override;
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // On the thread: waits while DEPTH writes are pending, then hands the bytes over. Once a
    // write has failed, reports that failure, takes nothing more and drops what was pending.
    IoResult write(const char* data, std::size_t size) override;
    IoResult finish() override;
    bool holds_data() const override { return thread_ != nullptr; }
    std::size_t holds_at_most() const override { return thread_ != nullptr ? DEPTH : 0; }

  private:
    struct Pending {
        const char* data;
        std::size_t size;
    };

    void run();

    Writer& sink_;
    const std::size_t start_at_;
    bool tried_ = false;
    std::mutex mutex_;
    std::condition_variable work_;  // for the thread: a write is pending, or it is to stop
    std::condition_variable space_; // for the caller: a write is done
    std::array<Pending, DEPTH> queue_{};
    std::size_t first_ = 0;   // the oldest pending write, which the thread may be making
    std::size_t pending_ = 0; // including the one in progress
    bool stopping_ = false;
    int error_ = 0;
    platform::Thread* thread_ = nullptr; // started by the first large write
};

} // namespace tlac
