// The rules of straight-line blocks and prefixes, one table each: what runs straight on to the
// next instruction on every architecture, and what may start a new block.
#include "block_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// These rows name no architecture, so the rules of all the instruction sets apply together. The
// expected default is caution: text the rules do not know, such as "enqcmd (%rax), %rbx" or
// "MY_MACRO r0", must come out false, because a macro or an unknown instruction may branch. A new
// mnemonic therefore ends a block until the rules learn it.
TEST(BlockRules, StraightLineInstructionsOnEveryArchitecture) {
    const struct {
        // Decides where the instruction text stops. With '@', the pc in "ldrb r0, [r1], #1 @ pc"
        // lies in a comment and the row stays straight. The AArch64 rows need '/' rather than '#',
        // because '#' starts an immediate operand there, as in "subs x1, x1, #1 // count".
        char comment_char;
        // One statement without its label or leading blanks. A label still in front, or a second
        // statement after a semicolon, gives false even when the instructions themselves are
        // harmless.
        std::string text;
        // True promises that control reaches the next instruction. False promises nothing: it
        // covers branches, traps and unknown text, and also a plain load such as "ldr r0, [pc,
        // #4]". A change that turns a false row true is the risky direction, since code would then
        // be taken as running on where it may not.
        bool straight;
    } cases[] = {
        // x86-64, AT&T and Intel syntax
        {'#', "movl\t$1, %eax", true},
        {'#', "addq $8, %rsp # pop", true},
        {'#', "lea 1(%rdi,%rdi,2), %edi", true},
        {'#', "mov eax, DWORD PTR [rbp-4]", true},
        {'#', "cmovle %edx, %eax", true},
        {'#', "sete %al", true},
        {'#', "setb %al", true},
        {'#', "movzbl (%rdi), %eax", true},
        {'#', "movslq %edi, %rax", true},
        {'#', "cvtsi2sdl %eax, %xmm0", true},
        {'#', "vaddps %ymm0, %ymm1, %ymm2", true},
        {'#', "rep stosb", true},
        {'#', "rep", true},
        {'#', "lock incl (%rax)", true},
        {'#', "pushq %rbp", true},
        {'#', "MOVL $1, %EAX", true},
        {'#', "jmp .L3", false},
        {'#', "jne .L5", false},
        {'#', "jmpq *%rax", false},
        {'#', "call f", false},
        {'#', "callq *8(%rax)", false},
        {'#', "ret", false},
        {'#', "retq", false},
        {'#', "rep ret", false},
        {'#', "repz ret", false},
        {'#', "notrack jmp *%rax", false},
        {'#', "bnd jmp *%rax", false},
        {'#', "ds call f", false},
        {'#', "loop 1b", false},
        {'#', "jrcxz 1f", false},
        {'#', "syscall", false},
        {'#', "int $0x80", false},
        {'#', "int3", false},
        {'#', "ud2", false},
        {'#', "hlt", false},
        {'#', "xbegin 1f", false},
        {'#', "xabort $1", false},
        {'#', "vmcall", false},
        {'#', "vmlaunch", false},
        {'#', "iretq", false},
        {'#', "lret", false},
        {'#', "sysenter", false},
        {'#', "enqcmd (%rax), %rbx", false}, // unknown: it ends a block
        // AArch64
        {'/', "add x0, x0, x1", true},
        {'/', "subs x1, x1, #1 // count", true},
        {'/', "ldp x29, x30, [sp], #16", true},
        {'/', "csel w0, w1, w2, ne", true},
        {'/', "adrp x0, sym", true},
        {'/', "movprfx z0, z1", true},
        {'/', "b .L3", false},
        {'/', "b.ne .L5", false},
        {'/', "bc.eq .L5", false},
        {'/', "bl f", false},
        {'/', "blr x3", false},
        {'/', "br x16", false},
        {'/', "ret", false},
        {'/', "retaa", false},
        {'/', "cbz x0, 1f", false},
        {'/', "tbnz w0, #3, 1f", false},
        {'/', "svc #0", false},
        {'/', "brk #1", false},
        {'/', "eret", false},
        {'/', "fmla z0.s, p0/m, z1.s, z2.s", false}, // unknown SVE
        // ARM and Thumb-2
        {'@', "adds r0, r0, r1", true},
        {'@', "addeq r0, r0, #1", true},
        {'@', "addseq r0, r0, #1", true},
        {'@', "addeqs r0, r0, #1", true},
        {'@', "add.w r0, r0, #1", true},
        {'@', "ldr r0, [r1, #4]", true},
        {'@', "push {r4, lr}", true},
        {'@', "pop {r4, r5}", true},
        {'@', "ite eq", true},
        {'@', "vmov.f32 s0, s1", true},
        {'@', "vldr d0, [r0]", true},
        {'@', "b loop", false},
        {'@', "b.w loop", false},
        {'@', "bne loop", false},
        {'@', "bls loop", false},
        {'@', "bcs loop", false},
        {'@', "bl f", false},
        {'@', "blx r3", false},
        {'@', "bx lr", false},
        {'@', "bxeq lr", false},
        {'@', "cbz r0, 1f", false},
        {'@', "tbb [pc, r0]", false},
        {'@', "svc #0", false},
        {'@', "pop {r4, pc}", false},
        {'@', "popeq {r4, PC}", false},
        {'@', "ldm sp!, {r0-r15}", false},
        {'@', "ldr pc, [sp], #4", false},
        {'@', "mov pc, lr", false},
        {'@', "movs pc, lr", false},
        {'@', "addls pc, pc, r0, lsl #2", false},
        {'@', "mov r15, r0", false},
        {'@', "ldr r0, [pc, #4]", false},      // names pc: a block ends, though needlessly
        {'@', "ldrb r0, [r1], #1 @ pc", true}, // in a comment it does not count
        {'@', "rfeia sp!", false},
        // RISC-V
        {'#', "addi a0, a0, 1", true},
        {'#', "li a7, 93", true},
        {'#', "c.addi a0, 1", true},
        {'#', "fadd.d fa0, fa0, fa1", true},
        {'#', "fmv.x.w a0, fa0", true},
        {'#', "amoadd.w a0, a1, (a2)", true},
        {'#', "sext.w a0, a0", true},
        {'#', "auipc a0, %pcrel_hi(sym)", true},
        {'#', "beqz a0, 1f", false},
        {'#', "bge a0, a1, 1f", false},
        {'#', "j loop", false},
        {'#', "jal f", false},
        {'#', "jalr ra", false},
        {'#', "jr ra", false},
        {'#', "c.j 1b", false},
        {'#', "c.jr ra", false},
        {'#', "call f", false},
        {'#', "tail f", false},
        {'#', "ecall", false},
        {'#', "ebreak", false},
        {'#', "mret", false},
        // Anything else
        {'@', "nop; b loop", false}, // a second statement
        {'@', "MY_MACRO r0", false},
        {'@', "DEBUG_CODE", false},
        {'@', "", false},
        {'@', "loop: add r0, r0, r1", false}, // labels are taken off before this is asked
    };
    for (const auto& c : cases) {
        // The text is streamed into the message because the checked expression reads the same for
        // every row. EXPECT_EQ lets the loop go on, so one run lists all the rows that a rule
        // change has broken.
        EXPECT_EQ(tlac::is_straight_line(c.text, c.comment_char), c.straight) << c.text;
    }
}

// Labels, section changes, macro and conditional directives and emitted data all break a block.
// Debug and unwind notes, symbol attributes, alignment, comments and blank lines do not, so a
// block can continue across the .loc and .cfi lines that compilers scatter between instructions.
TEST(BlockRules, LinesWithoutAnInstructionThatStartABlock) {
    const struct {
        // The whole source line with its leading blanks, unlike the trimmed text in the first
        // table. The column matters: "mov r0, r1" breaks here because it has no blank in front of
        // it.
        std::string line;
        // Mentioning the location counter does not settle the answer by itself: "x = ." and ".set
        // x, ." break, while ".size f, .-f" does not. Directive names are matched without regard
        // to case, as .CFI_ENDPROC shows.
        bool breaks;
    } cases[] = {
        {"loop:", true},
        {"1:", true},
        {".L3:", true},
        {"  inner:", true},
        {"a: b:", true},
        {"lbl: .word 1", true},
        {"\t.text", true},
        {"\t.section .text.hot", true},
        {"\t.pushsection .data", true},
        {"\t.popsection", true},
        {"\t.previous", true},
        {"\t.data", true},
        {"\t.macro M", true},
        {"\t.endm", true},
        {"\t.rept 4", true},
        {"\t.endr", true},
        {"\t.if 1", true},
        {"\t.endif", true},
        {"\t.include \"x.s\"", true},
        {"\t.word 0", true},
        {"\t.inst 0xd65f03c0", true},
        {"\t.byte 0xc3", true},
        {"\t.set x, .", true},
        {"\t.ltorg", true},
        {"\t.thumb", true},
        {"\t.option norvc", true},
        {"x = .", true},
        {"mov r0, r1", true}, // an instruction in column 1, which tlac does not trace
        {"\t.loc 1 5 3", false},
        {"\t.cfi_def_cfa_offset 16", false},
        {"\t.CFI_ENDPROC", false},
        {"\t.file 1 \"c.c\"", false},
        {"\t.p2align 4,,10", false},
        {"\t.balign 8", false},
        {"\t.align 2", false},
        {"\t.type f, %function", false},
        {"\t.size f, .-f", false},
        {"\t.globl f", false},
        {"\t.global f", false},
        {"\t.hidden f", false},
        {"\t.thumb_func", false},
        {"\t.fnstart", false},
        {"\t.save {r4, lr}", false},
        {"@ a comment", false},
        {"\t@ a comment", false},
        {"# 5 \"t.S\"", false},
        {"// a comment", false},
        {"/* a comment */", false},
        {"", false},
        {"\t", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlac::breaks_block(c.line, '@'), c.breaks) << c.line;
    }
}

// x86 assemblers accept a prefix on a line of its own and apply it to the instruction that
// follows, so anything put between the two would take the prefix instead. movprfx has the same tie
// to its successor on AArch64, and it counts here because no architecture is given.
TEST(BlockRules, PrefixesAloneOnTheirLine) {
    const struct {
        // A trailing comment or an empty statement leaves the prefix alone, so "lock # x" and
        // "lock ;" pass. In "rep; movsb" and "lock incl (%rax)" more code follows on the same
        // line, and both fail.
        std::string text;
        // The whole word has to match: "reps" begins with rep but is no prefix. After "rex." come
        // one to four of the letters w, r, x and b in either case, so "rex.wrxb" passes, while
        // "rex.wq" fails on its q and "rex.wrxbw" on its fifth letter.
        bool prefix;
    } cases[] = {
        {"rep", true},
        {"REPNZ", true},
        {"lock # x", true},
        {"lock ;", true},
        {"data16", true},
        {"addr32", true},
        {"notrack", true},
        {"xacquire", true},
        {"rex.W", true},
        {"rex.wrxb", true},
        {"rex.wrxbw", false}, // at most the four letters
        {"rex64", true},
        {"fs", true},
        {"{vex}", true},
        {"movprfx z0, z1", true},
        {"lock incl (%rax)", false},
        {"rep; movsb", false},
        {"reps", false},
        {"rex.wq", false},
        {"nop", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlac::is_prefix_line(c.text, '#'), c.prefix) << c.text;
    }
}

// An instruction that reads pc gets a value that depends on its own address, and operands
// elsewhere may be computed from the label in front of it. Moving it away from that label would
// make those offsets wrong. "adr r0, 1f" and x(%rip) are free to move, because the assembler works
// out their distance from wherever they end up.
TEST(BlockRules, InstructionsThatStayAtTheirLabel) {
    const struct {
        std::string text;
        // Set by a pc or r15 among the operands, whether read or written: "mov r15, r0" only
        // writes it and still counts. In "pc r0" the name stands where the mnemonic goes, so it
        // does not. auipc counts here only with a pcrel_hi operand, hence false for "auipc a0, 0".
        bool reads;
    } cases[] = {
        {"add r3, pc", true},
        {"add r3, pc, r3", true},
        {"ldr r0, [pc, #4]", true},
        {"ldr r0, [R15]", true},
        {"auipc a5, %pcrel_hi(x)", true},
        {"auipc a0, %got_pcrel_hi(x)", true},
        {"add r3, r3 @ pc", false},
        {"adr r0, 1f", false},
        {"auipc a0, 0", false},
        {"pc r0", false},
        {"lea x(%rip), %rax", false},
        {"lea ok(%rip), %r15", false}, // x86-64 AT&T: r15 is no pc there
        {"mov r15, r0", true},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlac::stays_at_label(c.text, '@'), c.reads) << c.text;
    }
}

// A load exclusive opens a reservation that the matching store exclusive needs. Memory accesses
// placed between them can lose it, and a loop that retries until the store succeeds may then never
// finish. The two ends are told apart so that a caller can follow the span from one to the other.
TEST(BlockRules, LoadAndStoreExclusive) {
    using tlac::Exclusive;
    const struct {
        // The names need their full form. RISC-V's pair carries a size, so "lr.d.aqrl" and "sc.w"
        // count but bare "lr" and "sc" do not. Acquire ordering alone is not exclusive either:
        // ldar gives none, ldaxp gives load.
        std::string text;
        Exclusive access;
    } cases[] = {
        {"ldrex r3, [r0]", Exclusive::load},
        {"ldrexd r0, r1, [r2]", Exclusive::load},
        {"ldaexb r1, [r0]", Exclusive::load},
        {"ldxr w1, [x0]", Exclusive::load},
        {"LDAXP x1, x2, [x0]", Exclusive::load},
        {"lr.d.aqrl a5, (a0)", Exclusive::load},
        {"strex ip, r2, [r0]", Exclusive::store},
        {"stlexh r1, r2, [r0]", Exclusive::store},
        {"stxr w2, w1, [x0]", Exclusive::store},
        {"stlxp w3, x1, x2, [x0]", Exclusive::store},
        {"sc.w a4, a5, (a0)", Exclusive::store},
        {"ldr r0, [r1]", Exclusive::none},
        {"ldar w0, [x1]", Exclusive::none},
        {"str r0, [r1]", Exclusive::none},
        {"lr", Exclusive::none},
        {"sc", Exclusive::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlac::exclusive_access(c.text, '@'), c.access) << c.text;
    }
}

// This is wider than the prefix test: it also covers data directives that can hold a hand-written
// prefix, and thread-local storage sequences. Linkers recognise those sequences by their exact
// instructions and rewrite them as a unit, so nothing may be inserted after the leaq that names
// @tlsgd or @tlsld.
TEST(BlockRules, LinesThatHoldTheNextInstruction) {
    const struct {
        // Directive names must match whole, so ".bytes" is not ".byte", and the operand marks
        // count only outside comments: "# not @tlsgd here" gives false.
        std::string text;
        // Among the data directives only the one- and two-byte forms listed here glue; ".long 1"
        // does not. An access through @tpoff is complete in itself and leaves the next line free.
        bool glues;
    } cases[] = {
        {"rep", true},
        {"movprfx z0.s, p0/m, z1.s", true},
        {".byte 0x66", true},
        {".BYTE 0xf3", true},
        {".value 0x6666", true},
        {".short 0x6666", true},
        {".2byte 0x6666", true},
        {".tlsdesccall x", true},
        {".reloc ., R_X86_64_NONE, x", true},
        {"data16 leaq x@tlsgd(%rip), %rdi", true},
        {"leaq x@tlsld(%rip), %rdi", true},
        // an instruction line that starts with a dot (-i set to another character)
        {".rept 2\tleaq x@tlsgd(%rip), %rdi", true},
        {"leaq x@tpoff(%rax), %rdi", false},
        {"mov $1, %eax # not @tlsgd here", false},
        {".long 1", false},
        {".p2align 4", false},
        {".bytes", false},
        {"lock incl (%rax)", false},
        {"nop", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlac::glues_next(c.text, '#'), c.glues) << c.text;
    }
}

} // namespace

namespace {

// Turns the architecture name of a table row into the record that the rule functions take as their
// last argument, and reports a name that the lookup does not know.
const tlac::arch::Architecture* named(const char* name) {
    const tlac::arch::Architecture* architecture = tlac::arch::architecture_named(name);
    // This has to be an EXPECT: GoogleTest's ASSERT macros return without a value, so they compile
    // only in functions returning void.
    EXPECT_NE(architecture, nullptr) << name;
    return architecture;
}

// One architecture's rules: a mnemonic runs straight only where that architecture has it, as
// its own assembler reads it (x86's `bt` is a bit test; ARM has no `bt`, so there it is a macro
// that may branch), and pc is a register only on ARM.
TEST(BlockRules, StraightLineInstructionsOfOneArchitecture) {
    // Many texts appear under several architectures with different answers, so a row usually makes
    // sense only beside its partner: "addeq r0, r0, #1" is straight on arm, but not on x86_64,
    // which has no condition suffix on add, nor on armv6m.
    const struct {
        const char* arch;
        std::string text;
        // False here may mean only that this architecture lacks the mnemonic. "ld a0, 8(sp)" is a
        // plain load on riscv64, but on riscv32 and x86_64 it has to be treated as a possible
        // macro.
        bool straight;
    } cases[] = {
        {"x86_64", "bt $3, %eax", true},
        {"arm", "bt 1f", false},
        {"armv7m", "bt 1f", false},
        {"aarch64", "bt 1f", false},
        {"riscv64", "bt 1f", false},
        {"riscv64", "sc.w t0, a1, (a0)", true},
        {"x86_64", "sc 1f", false},
        {"arm", "sc 1f", false},
        {"riscv64", "ld a0, 8(sp)", true},
        {"x86_64", "ld a0, 8(sp)", false},
        // pc and r15: a register that may be written only on ARM.
        {"x86_64", "mov rax, r15", true},
        {"x86_64", "movq %r15, %rax", true},
        {"arm", "mov pc, lr", false},
        {"armv6m", "mov r15, lr", false},
        {"riscv64", "lla a0, pc", true},
        // Suffixes of one instruction set only: x86 sizes, ARM conditions and widths, RISC-V's
        // compressed and dotted forms, AVX's and NEON's v.
        {"x86_64", "addq $1, %rax", true},
        {"arm", "addq r0, r0, #1", false},
        {"arm", "addeq r0, r0, #1", true},
        {"x86_64", "addeq r0, r0, #1", false},
        {"arm", "add.w r0, r0, #1", true},
        {"aarch64", "add.w x0, x0, #1", false},
        {"riscv64", "c.addi a0, 1", true},
        {"arm", "c.addi a0, 1", false},
        {"riscv64", "fadd.s fa0, fa0, fa1", true},
        {"x86_64", "vaddps %ymm0, %ymm1, %ymm2", true},
        {"arm", "vadd.f32 s0, s0, s1", true},
        {"aarch64", "vadd.f32 s0, s0, s1", false},
        {"aarch64", "adds x0, x0, #1", true},
        {"x86_64", "adds %eax, %eax", false},
        {"aarch64", "b.eq 1f", false},
        {"arm", "it eq", true},
        {"x86_64", "it eq", false},
        {"x86_64", "cmovne %eax, %ebx", true},
        {"aarch64", "cmovne x0, x1", false},
        {"x86_64", "rep movsb", true},
        {"arm", "rep movsb", false},
        // RV32 has none of RV64's doubleword loads and stores or word forms, compressed or
        // not: there they are macros, which may branch.
        {"riscv32", "ld a0, 8(sp)", false},
        {"riscv32", "sd a0, 8(sp)", false},
        {"riscv32", "c.ld a0, 8(a1)", false},
        {"riscv32", "addiw a0, a0, 1", false},
        {"riscv32", "c.addiw a0, 1", false},
        {"riscv32", "addw a0, a0, a1", false},
        {"riscv32", "clzw a0, a1", false},
        {"riscv64", "clzw a0, a1", true},
        {"riscv64", "c.addiw a0, 1", true},
        {"riscv32", "lw a0, 8(sp)", true},
        {"riscv32", "c.addi a0, 1", true},
        {"riscv32", "fadd.s fa0, fa0, fa1", true},
        {"riscv32", "sc.w t0, a1, (a0)", true},
        // ARMv6-M has Thumb-1 alone: no Thumb-2 data processing, no IT, no VFP.
        {"armv6m", "adds r0, r0, #1", true},
        {"armv6m", "ldr r0, [r1, #4]", true},
        {"armv6m", "push {r4, lr}", true},
        {"armv6m", "uxtb r0, r1", true},
        {"armv6m", "ubfx r0, r1, #2, #3", false},
        {"armv7m", "ubfx r0, r1, #2, #3", true},
        {"armv6m", "movw r0, #1", false},
        {"armv6m", "add.w r0, r0, #1", false},
        {"armv6m", "it eq", false},
        {"armv6m", "vadd.f32 s0, s0, s1", false},
        {"armv6m", "addeq r0, r0, #1", false},
    };
    for (const auto& c : cases) {
        const auto* architecture = named(c.arch);
        // The comment character comes from the same record as the rules, so the two cannot
        // disagree, and the rows need no column for it.
        EXPECT_EQ(tlac::is_straight_line(c.text, architecture->comment, architecture), c.straight)
            << c.arch << ": " << c.text;
    }
    // Without an architecture, the rules of all of them at once, as before.
    EXPECT_TRUE(tlac::is_straight_line("bt 1f", '@'));
    // With no architecture given, r15 may be ARM's pc, so the text that is straight on x86_64 in
    // the table above is not straight here. The % sign does not rescue it, although stays_at_label
    // does tell %r15 from pc.
    EXPECT_FALSE(tlac::is_straight_line("movq %r15, %rax", '#'));
}

// What must stay next to its label or its instruction, on one architecture: RISC-V's auipc
// after a label whatever its operands (a base for label differences), pc readers on ARM only,
// prefixes on x86 only, movprfx on AArch64 only.
TEST(BlockRules, PlacementRulesOfOneArchitecture) {
    const struct {
        const char* arch;
        std::string text;
        // Besides pc readers, this covers landing pads: with branch protection on, an indirect
        // jump to the label must find endbr64, bti or paciasp as the first instruction there. Each
        // counts only on its own architecture. pc must be a whole name, so "bl pcount" is free to
        // move.
        bool stays;
    } at_label[] = {
        {"riscv64", "auipc a0, 0", true},
        {"riscv32", "auipc t0, 0", true},
        {"riscv64", "auipc a5, %pcrel_hi(x)", true},
        {"riscv64", "addi a0, a0, 1", false},
        {"arm", "add r3, pc", true},
        {"armv7m", "ldr r0, [PC, #4]", true},
        {"arm", "add r0, r15, r0", true},
        {"arm", "bl pcount", false},
        {"x86_64", "mov rax, r15", false},
        {"x86_64", "endbr64", true},
        {"aarch64", "bti c", true},
        {"aarch64", "paciasp", true},
        {"x86_64", "bti c", false},
        {"riscv64", "endbr64", false},
    };
    for (const auto& c : at_label) {
        const auto* architecture = named(c.arch);
        EXPECT_EQ(tlac::stays_at_label(c.text, architecture->comment, architecture), c.stays)
            << c.arch << ": " << c.text;
    }
    // The same text stays at its label when riscv64 is named, as the first row shows. Without an
    // architecture, auipc needs a pcrel_hi operand to count.
    EXPECT_FALSE(tlac::stays_at_label("auipc a0, 0", '#')); // the rules of all, as before
    EXPECT_TRUE(tlac::is_prefix_line("rep", '#', named("x86_64")));
    EXPECT_FALSE(tlac::is_prefix_line("rep", '@', named("arm")));
    EXPECT_TRUE(tlac::is_prefix_line("movprfx z0, z1", '/', named("aarch64")));
    // The architecture alone makes this false: the same text with the same '#' is a prefix line in
    // the earlier table, where no architecture is passed.
    EXPECT_FALSE(tlac::is_prefix_line("movprfx z0, z1", '#', named("x86_64")));
}

} // namespace
