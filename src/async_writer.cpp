/*
 * Passes one buffer at a time to a worker thread that writes it to the sink. Under the mutex,
 * write() sets busy_ and run() clears it once the sink returns, so the caller must leave a buffer
 * untouched until the next write() or finish() returns. A failed write is reported by that next
 * call, so finish() must follow the last write() to learn its result.
 */
#include "async_writer.hpp"

namespace tlac {

AsyncWriter::AsyncWriter(Writer& sink) : sink_(sink), thread_([this] { run(); }) {}

AsyncWriter::~AsyncWriter() {
    {
        std::unique_lock lock(mutex_);
        wait_idle(lock);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void AsyncWriter::wait_idle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_; });
}

IoResult AsyncWriter::write(const char* data, std::size_t size) {
    {
        std::unique_lock lock(mutex_);
        wait_idle(lock);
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

IoResult AsyncWriter::finish() {
    std::unique_lock lock(mutex_);
    wait_idle(lock);
    return {0, error_};
}

void AsyncWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) {
            return;
        }
        const char* const data = data_;
        const std::size_t size = size_;
        lock.unlock();
        const IoResult result = sink_.write(data, size);
        lock.lock();
        error_ = result.error;
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace tlac
