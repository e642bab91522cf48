// How tlac --flow-records --arch arm reads the end of a block: the kind its record gives the
// block that one instruction ends, and whether that block's target is known. qemu-arm holds
// the derived counts to the counted ones (tests/report/flow_cross_test.sh); this table shows
// each reading on its own, with the look-alikes (bls is a branch, bllt a call).
#include "architecture.hpp"
#include "flow_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Ending {
    const char* instruction;
    int kind;    // 0 falls, 1 jumps, 2 branches, 4 returns, 5 calls, 6 other
    bool target; // the record names .L1's block as its target
};

// The plan of a function whose first block ends in INSTRUCTION, then a block that returns,
// then .L1's block; HEAD (one line) comes first where given.
tlac::FlowPlan plan_of(const std::string& instruction, const std::string& head = "") {
    const std::string text = (head.empty() ? "" : head + "\n") +
                             "\t.syntax unified\n\t.thumb\n\t.text\nf:\n\tmovs\tr0, #1\n\t" +
                             instruction + "\n\tmovs\tr1, #2\n\tbx\tlr\n.L1:\n\tmovs\tr2, #3\n" +
                             "\tbx\tlr\n";
    tlac::ScanSettings settings;
    settings.comment_char = '@';
    settings.architecture = tlac::arch::architecture_named("arm");
    const std::vector<std::uint8_t> facts = tlac::scan_flow(text, settings);
    const std::size_t first = head.empty() ? 0 : 1;
    return tlac::plan_flow(text, settings, {first + 4, first + 6, first + 9}, facts);
}

TEST(ArmFlow, BlockEndings) {
    const std::vector<Ending> endings = {
        {"b\t.L1", 1, true},
        {"b.w\t.L1", 1, true},
        {"bal\t.L1", 1, true},
        {"beq\t.L1", 2, true},
        {"bls.n\t.L1", 2, true},
        {"blt\t.L1", 2, true},
        {"cbz\tr0, .L1", 2, true},
        {"cbnz\tr3, .L1", 2, true},
        {"bne\tfar_away", 2, false}, // a conditional tail call
        {"bl\tfar_away", 5, false},
        {"bllt\tfar_away", 5, false},
        {"blx\tr3", 5, false},
        {"bx\tlr", 4, false},
        {"pop\t{r4, pc}", 4, false},
        {"pop.w\t{r4, r5, pc}", 4, false},
        {"ldmfd\tsp!, {r4, pc}", 4, false},
        {"ldmia\tsp!, {r4, r15}", 4, false},
        {"ldr\tpc, [sp], #4", 4, false},
        {"mov\tpc, lr", 4, false},
        // Conditional returns: exits on a condition, falling through otherwise.
        {"bxeq\tlr", 2, false},
        {"popne\t{r4, pc}", 2, false},
        {"ldmfdgt\tsp!, {r4, pc}", 2, false},
        {"ldmgtfd\tsp!, {r4, pc}", 2, false},
        {"ldreq\tpc, [sp], #4", 2, false},
        {"movhi\tpc, lr", 2, false},
        // Writes to pc that are no return, and what the straight-line rules do not know.
        {"bx\tr3", 6, false},
        {"ldr\tpc, [r3]", 6, false},
        {"ldm\tr0, {r4, pc}", 6, false},
        {"mov\tpc, r2", 6, false},
        {"tbb\t[pc, r0]", 6, false},
        {"add\tpc, pc, r3", 6, false},
        {"svc\t#0", 6, false},
        // Reads of pc run on in line: the next block is a fall-through.
        {"add\tr3, pc", 0, false},
        {"ldr\tr3, [pc, #8]", 0, false},
    };
    for (const Ending& ending : endings) {
        const tlac::FlowPlan plan = plan_of(ending.instruction);
        ASSERT_EQ(plan.notes.size(), 3u) << ending.instruction;
        const std::string& note = plan.notes[0];
        const std::size_t bytes = note.find("\t.byte\t");
        ASSERT_NE(bytes, std::string::npos) << note;
        EXPECT_EQ(std::stoi(note.substr(bytes + 7)), ending.kind) << ending.instruction;
        const std::string target = ending.target ? ".Ltlac_block2, 0\n" : ", 0, 0\n";
        EXPECT_NE(note.find(target), std::string::npos) << ending.instruction << "\n" << note;
    }
}

// The kit keeps no trace point between the entries of an ARM-state table after addls pc or
// ldrls pc, where tlac planned one: such a file gets no records, and keeps every trace point.
TEST(ArmFlow, StateTablesLeaveTheFileWhole) {
    for (const char* table : {"addls\tpc, pc, r0, lsl #2", "ldrls\tpc, [pc, r0, lsl #2]"})
        EXPECT_TRUE(plan_of(table).empty()) << table;
    EXPECT_FALSE(plan_of("addls\tr0, r0, #2").empty()); // a conditional add, no table
}

// A register alias hides a write to pc (pop {r4, rpc} returns): no records for such a file.
TEST(ArmFlow, RegisterAliasesLeaveTheFileWhole) {
    EXPECT_TRUE(plan_of("pop\t{r4, rpc}", "rpc .req pc").empty());
    EXPECT_TRUE(plan_of("pop\t{r4, rpc}", "rpc .REQ r15").empty());
    EXPECT_FALSE(plan_of("pop\t{r4, pc}", "\t.syntax unified").empty()); // the same, no alias
}

} // namespace
