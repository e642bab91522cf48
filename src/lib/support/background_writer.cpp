/*
 * Passes writes to the sink, directly until a large one starts the thread, then through a ring of
 * DEPTH entries that run() empties in order. The mutex guards the ring, error_ and stopping_; the
 * sink is called without it, so the caller can queue meanwhile.
 */
#include "background_writer.hpp"

namespace tlac {

BackgroundWriter::~BackgroundWriter() {
    if (thread_ == nullptr) {
        return;
    }
    {
        // The lock must be released before the join, since run() needs it to see stopping_ and
        // return.
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return pending_ == 0; });
        stopping_ = true;
    }
    work_.notify_one();
    platform::join_thread(thread_);
}

IoResult BackgroundWriter::write(const char* data, std::size_t size) {
    if (thread_ == nullptr) {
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
        space_.wait(lock, [this] { return pending_ < DEPTH || error_ != 0; });
        if (error_ != 0) {
            return {0, error_};
        }
        // Only the pointer is queued, so the bytes must stay unchanged until written. With first_
        // 2 and pending_ 2, the slot is 4 % 3 = 1.
        queue_[(first_ + pending_) % DEPTH] = {data, size};
        ++pending_;
    }
    work_.notify_one();
    // Success here means queued; a failure shows in a later write() or in finish().
    return {size, 0};
}

IoResult BackgroundWriter::finish() {
    if (thread_ == nullptr) {
        return {};
    }
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return pending_ == 0; });
    return {0, error_};
}

void BackgroundWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return pending_ != 0 || stopping_; });
        if (pending_ == 0) {
            return;
        }
        const Pending next = queue_[first_];
        lock.unlock();
        const IoResult result = sink_.write(next.data, next.size);
        lock.lock();
        // The entry is given up only after its write, so its slot was not reused meanwhile.
        first_ = (first_ + 1) % DEPTH;
        --pending_;
        if (result.error != 0) {
            // Nothing after the failed write may reach the output: it must stay a prefix.
            error_ = result.error;
            pending_ = 0;
        }
        space_.notify_one();
    }
}

} // namespace tlac
