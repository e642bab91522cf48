// The serial form of a firmware's cells dump (trace/firmware.c): the dumps found in a log
// with other output around and between them, and the faults of a capture found, not counted.
#include "cells.hpp"
#include "input_file.hpp"
#include "output_set.hpp"

#include <gtest/gtest.h>
#include <string>

namespace tlac::report {
namespace {

// A data line of BYTES as trace/firmware.c writes it: hex, then the low byte of their sum.
std::string line(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "tlac:";
    unsigned sum = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
        sum += b;
    }
    text += ':';
    text += digits[(sum >> 4) & 15];
    text += digits[sum & 15];
    return text + "\r\n";
}

TEST(CellsLog, DumpsAmidOtherOutputAndPrefixes) {
    const std::string log = "boot\r\ntlac-cells-begin\r\n" + line("ab") + "an interrupt's print\n" +
                            line("cd") + "tlac-cells-end\r\nmore\n" +
                            "[12:00:01] tlac-cells-begin\n[12:00:01] " + line("xyz") +
                            "[12:00:02] tlac-cells-end\n";
    const auto dumps = dumps_in_log(log, "log");
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0], "abcd");
    EXPECT_EQ(dumps[1], "xyz");
    EXPECT_TRUE(dumps_in_log("nothing of ours\n", "log").empty());
}

TEST(CellsLog, AGarbledLostOrCutCaptureIsAFailure) {
    std::string changed = line("abc");
    changed[6] = changed[6] == '1' ? '2' : '1'; // one hex digit of the first byte
    const struct {
        std::string log;
        std::string where;
    } cases[] = {
        {"tlac-cells-begin\n" + changed + "tlac-cells-end\n", "log:2"},
        {"tlac-cells-begin\ntlac:6162\ntlac-cells-end\n", "log:2"}, // no sum
        {"tlac-cells-begin\n" + line("abc") + "\n", "log:1"},       // no end
        {"tlac-cells-begin\n" + line("a") + "tlac-cells-begin\n" + line("b") + "tlac-cells-end\n",
         "log:3"},
    };
    for (const auto& c : cases) {
        try {
            dumps_in_log(c.log, "log");
            ADD_FAILURE() << "no failure for: " << c.log;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.subject, c.where) << c.log;
        }
    }
}

} // namespace
} // namespace tlac::report
