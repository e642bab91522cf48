/*
 * Checks a writer that can pass its writes on to a second thread, judged by the bytes that reach
 * the sink and by which call returns an error. In-memory writers, some with a byte limit, stand
 * beneath it; the tests drive it directly or as the output of filter_source. The constructor's
 * number decides which writes go to the thread. Once the thread has been started, the sink's text
 * is read only after finish() or after the writer is gone, as the thread could still be appending
 * to it.
 */
#include "background_writer.hpp"
#include "filter.hpp"
#include "memory_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

using tlac::testing::StringReader;
using tlac::testing::StringWriter;

// Takes its time over every write, so that a buffer changed before it was written shows.
class SlowWriter final : public tlac::Writer {
  public:
    explicit SlowWriter(tlac::Writer& sink) : sink_(sink) {}
    // The sleep must come before the bytes are passed on: a caller that refills its buffer too
    // early then changes what the sink receives.
    tlac::IoResult write(const char* data, std::size_t size) override {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return sink_.write(data, size);
    }

  private:
    tlac::Writer& sink_;
};

// Line lengths vary so that buffers end at many different places. Round 151, for example, gives
// "l151:", "\tmov r8, #1" with CR LF, and "x" after a single blank.
std::string sample_source() {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text.append("l").append(std::to_string(i)).append(":\n\tmov r");
        text.append(std::to_string(i % 13)).append(", #1\r\n");
        text.append(static_cast<std::size_t>(i % 150), ' ').append("x\n");
    }
    return text;
}

TEST(BackgroundWriter, WritesEveryByteInOrder) {
    const std::string input = sample_source();
    const std::string expected = tlac::testing::filter_text(input);
    for (std::size_t size : {7u, 64u, 300u}) {
        StringReader reader(input);
        StringWriter strings;
        SlowWriter slow(strings);
        tlac::FilterStatus status;
        {
            // A threshold of 1 sends even the smallest write to the thread. The inner block
            // destroys the writer before strings.text is compared.
            tlac::BackgroundWriter writer(slow, 1);
            status = tlac::filter_source(reader, writer, {}, {size, size});
        }
        EXPECT_TRUE(status.ok());
        EXPECT_EQ(strings.text, expected) << size;
    }
}

TEST(BackgroundWriter, WritesOnTheCallersThreadUntilAWriteIsLargeEnough) {
    // The threshold is inclusive: 3 bytes stay below 100 and are in the sink when write() returns,
    // while exactly 100 start the thread.
    StringWriter strings;
    tlac::BackgroundWriter writer(strings, 100);
    EXPECT_EQ(writer.write("abc", 3).error, 0);
    EXPECT_FALSE(writer.holds_data()); // small writes never start the thread
    EXPECT_EQ(strings.text, "abc");
    const std::string large(100, 'x');
    EXPECT_EQ(writer.write(large.data(), large.size()).error, 0);
    EXPECT_TRUE(writer.holds_data());
    EXPECT_EQ(writer.finish().error, 0);
    EXPECT_EQ(strings.text, "abc" + large);

    StringWriter direct;
    // Zero does not mean that every write is large enough; it keeps the thread from being used at
    // all.
    tlac::BackgroundWriter never(direct, 0);
    EXPECT_EQ(never.write(large.data(), large.size()).error, 0);
    EXPECT_FALSE(never.holds_data());
    EXPECT_EQ(direct.text, large);
}

TEST(BackgroundWriter, ReportsAFailureAtALaterCallAndTakesNothingMore) {
    // The sink has room for 5 bytes: "abc" leaves 2, so "defg" gets only "de" in before ENOSPC.
    StringWriter strings(5);
    tlac::BackgroundWriter writer(strings, 1);
    EXPECT_EQ(writer.write("abc", 3).error, 0);
    EXPECT_EQ(writer.write("defg", 4).error, 0); // handed over; fails on the thread
    // Taken or refused, depending on whether the thread has failed yet: never written.
    const int h = writer.write("h", 1).error;
    EXPECT_TRUE(h == 0 || h == ENOSPC) << h;
    EXPECT_EQ(writer.finish().error, ENOSPC);
    EXPECT_EQ(writer.write("i", 1).error, ENOSPC);
    EXPECT_EQ(strings.text, "abcde");
    // Only "abc" and "defg" reached the sink; "h" and "i" were dropped without another attempt.
    EXPECT_EQ(strings.writes, 2u);
}

TEST(BackgroundWriter, TheFilterReportsAFailedLastWrite) {
    StringReader reader(" nop\n nop\n");
    StringWriter strings(3);
    tlac::BackgroundWriter writer(strings, 1);
    // A write handed to the thread can return 0 before the sink fails, so filter_source has to
    // collect the thread's result before it returns its status.
    EXPECT_EQ(tlac::filter_source(reader, writer, {}, {}).write_error, ENOSPC);
}

TEST(BackgroundWriter, StopsAnEndlessRunSoonAfterAFailure) {
    tlac::testing::EndlessReader reader;
    StringWriter strings(10000);
    tlac::BackgroundWriter writer(strings, 1);
    const tlac::FilterStatus status = tlac::filter_source(reader, writer, {}, {4096, 4096});
    EXPECT_EQ(status.write_error, ENOSPC);
    // Two full buffers, 8192 bytes, fit in the sink's 10000 and a third does not. The bound leaves
    // some reads for the time until the failure is noticed.
    EXPECT_LE(reader.reads, 10u);
}

} // namespace
