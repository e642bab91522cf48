/*
 * Hands one write at a time from the caller to a second thread. A mutex guards the shared request,
 * and busy_ marks it as taken from the hand-over until the sink returns. Only the pointer is
 * passed, so the caller has to leave the bytes alone until a later write or finish returns.
 */
#include "background_writer.hpp"

namespace tlac {

BackgroundWriter::~BackgroundWriter() {
    if (thread_ == nullptr) {
        return;
    }
    {
        std::unique_lock lock(mutex_);
        wait_idle(lock);
        stopping_ = true;
    }
    changed_.notify_all();
    platform::join_thread(thread_);
}

void BackgroundWriter::wait_idle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_; });
}

IoResult BackgroundWriter::write(const char* data, std::size_t size) {
    if (thread_ == nullptr) {
        // tried_ makes a failed start final: later writes go straight to the sink.
        if (!tried_ && start_at_ != 0 && size >= start_at_) {
            tried_ = true;
            // Where no thread can be had (a process or memory limit): the same output, a little
            // slower.
            thread_ = platform::start_thread(
                [](void* self) { static_cast<BackgroundWriter*>(self)->run(); }, this);
        }
        if (thread_ == nullptr) {
            return sink_.write(data, size);
        }
    }
    {
        std::unique_lock lock(mutex_);
        wait_idle(lock);
        // The error comes from an earlier write, which had already been reported as taken in full.
        if (error_ != 0) {
            return {0, error_};
        }
        data_ = data;
        size_ = size;
        busy_ = true;
    }
    changed_.notify_all();
    return {size, 0};
}

IoResult BackgroundWriter::finish() {
    if (thread_ == nullptr) {
        return {};
    }
    std::unique_lock lock(mutex_);
    wait_idle(lock);
    return {0, error_};
}

void BackgroundWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) {
            return;
        }
        const char* const data = data_;
        const std::size_t size = size_;
        // busy_ stays set while the lock is released, so no new request can replace this one.
        lock.unlock();
        const IoResult result = sink_.write(data, size);
        lock.lock();
        error_ = result.error;
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace tlac
