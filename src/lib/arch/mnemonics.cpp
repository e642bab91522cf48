/*
 * Judges by spelling alone whether an instruction runs straight on to the next one. Families::of
 * turns an instruction set into tag bits and form switches, and straight_mnemonic tries a word
 * against them: as written, without a leading `v`, then cut at its first dot. Each try goes
 * through straight_form, which peels suffixes until straight_word finds the rest in one sorted
 * table. A word that no rule explains is not straight. Operands are never looked at, so a yes for
 * ARM's `pop` or `ldr` says nothing about pc being loaded.
 */
#include "mnemonics.hpp"

#include "sorted_words.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tlac::arch {

namespace {

// Which instruction sets know a mnemonic, alone or after a `v` (AVX, ARM's VFP and NEON,
// RISC-V's vector forms), as each one's GNU assembler reads it: x86-64 `as`, and the
// aarch64, arm (ARM and Thumb, armv8-a with NEON) and riscv64 (rv64gcv with the bit
// manipulation extensions) cross assemblers, which take a listed one, or one of its forms
// (`fadd.s`, `c.addi`, `vadd.vv`, `vadd.f32`), as an instruction; THUMB1 what a Cortex-M0
// has (arm-none-eabi-as -mcpu=cortex-m0), RV32 what RV32 has of RISCV (rv32gc with the same
// extensions: no doubleword loads and stores, no word forms). A THUMB1 word is an ARM one
// and an RV32 word a RISCV one, so that the union of all sets is that of the four families.
enum Tag : unsigned {
    X86 = 1 << 0,
    // The _V bits stand for a word after its `v` is taken off: `vaddps` is looked up as `addps`
    // with X86_V. A word with a _V bit alone, such as `cvt`, is not known without the `v`.
    X86_V = 1 << 1,
    // Has no _V twin; Families::of passes 0 in its place, which turns the `v` lookup off.
    AARCH64 = 1 << 2,
    ARM = 1 << 3,
    ARM_V = 1 << 4,
    RISCV = 1 << 5,
    RISCV_V = 1 << 6,
    // A bit of its own beside ARM, so that a Thumb-1 lookup misses words only the larger set has:
    // `movt` carries ARM and not THUMB1.
    THUMB1 = 1 << 7,
    RV32 = 1 << 8,
};

struct Mnemonic {
    // The base spelling, without a leading `v` and often without suffixes; straight_form works out
    // forms such as `addq` or `addeq` from it.
    std::string_view word;
    // Tag bits or-ed together. A lookup succeeds when at least one of them is among the bits asked
    // for.
    unsigned tags;
};

// Words that may stand before an x86 instruction on its line. The rex forms with letters after a
// dot are left to is_rex_form, as listing every combination would be long.
constexpr std::array<std::string_view, 28> X86_PREFIXES = {
    "cs",     "ds",     "es",     "fs",     "gs",      "ss",       "bnd",
    "rep",    "rex",    "lock",   "repe",   "repz",    "wait",     "fwait",
    "repne",  "repnz",  "rex64",  "{rex}",  "{vex}",   "addr16",   "addr32",
    "data16", "data32", "{evex}", "{vex3}", "notrack", "xacquire", "xrelease"};
// A prefix put in the wrong place stops the build here. The order is by length, then by letter.
static_assert(std::is_sorted(X86_PREFIXES.begin(), X86_PREFIXES.end(), shorter));

bool is_rex_form(std::string_view word) {
    // rex.w, rex.wrxb, ...: one to four of the letters w, r, x and b after "rex.".
    if (word.size() < 5 || word.size() > 8 || !word.starts_with("rex.")) {
        // "rex." takes four characters, so 5 to 8 leaves one to four letters after it. Without the
        // lower bound a bare "rex." would pass, because all_of is true for an empty range.
        return false;
    }
    // Starts at offset 4, just past the dot.
    return std::all_of(word.begin() + 4, word.end(),
                       [](char c) { return c == 'w' || c == 'r' || c == 'x' || c == 'b'; });
}

// Mnemonics that run straight on to the next instruction wherever they exist, after the
// suffixes below are taken off. Branches, calls, returns, traps and system calls are left out
// on purpose, and so is anything that could be one of them on another instruction set. Sorted.
constexpr std::array<Mnemonic, 438> STRAIGHT = {{
    {"bt", X86},
    {"lb", RISCV | RV32},
    {"ld", RISCV},
    {"lh", RISCV | RV32},
    {"li", RISCV | RV32},
    {"lr", RISCV | RV32},
    {"lw", RISCV | RV32},
    {"mv", RISCV | RV32 | RISCV_V},
    {"or", X86 | RISCV | RV32 | RISCV_V},
    {"sb", AARCH64 | ARM | RISCV | RV32},
    {"sc", RISCV | RV32},
    {"sd", RISCV},
    {"sh", RISCV | RV32},
    {"sw", RISCV | RV32},
    {"abs", AARCH64 | ARM_V},
    {"adc", X86 | AARCH64 | ARM | ARM_V | THUMB1},
    {"add", X86 | AARCH64 | ARM | ARM_V | THUMB1 | RISCV | RV32 | RISCV_V},
    {"adr", AARCH64 | ARM | THUMB1},
    {"and", X86 | AARCH64 | ARM | ARM_V | THUMB1 | RISCV | RV32 | RISCV_V},
    {"asr", AARCH64 | ARM | THUMB1},
    {"bfc", AARCH64 | ARM},
    {"bfi", AARCH64 | ARM},
    {"bic", AARCH64 | ARM | ARM_V | THUMB1},
    {"bsf", X86},
    {"bsr", X86},
    {"btc", X86},
    {"bti", AARCH64 | ARM},
    {"btr", X86},
    {"bts", X86},
    {"cas", AARCH64},
    {"cbw", X86},
    {"cdq", X86},
    {"clc", X86},
    {"cld", X86},
    {"cls", AARCH64 | ARM_V},
    {"clz", AARCH64 | ARM | ARM_V | RISCV | RV32},
    {"cmc", X86},
    {"cmn", AARCH64 | ARM | THUMB1},
    {"cmp", X86 | AARCH64 | ARM | ARM_V | THUMB1},
    {"cqo", X86},
    {"ctz", AARCH64 | RISCV | RV32},
    {"cvt", ARM_V},
    {"cwd", X86},
    {"dec", X86},
    {"div", X86 | ARM_V | RISCV | RV32 | RISCV_V},
    {"dmb", AARCH64 | ARM | THUMB1},
    {"dsb", X86 | AARCH64 | ARM | THUMB1},
    {"dup", AARCH64 | ARM_V},
    {"eon", AARCH64},
    {"eor", AARCH64 | ARM | ARM_V | THUMB1},
    {"ext", AARCH64 | ARM_V},
    {"fld", X86 | RISCV | RV32},
    {"flw", RISCV | RV32},
    {"fmv", RISCV | RV32},
    {"fsd", RISCV | RV32},
    {"fsw", X86 | RISCV | RV32},
    {"inc", X86},
    {"ins", X86 | AARCH64 | ARM_V},
    {"isb", AARCH64 | ARM | THUMB1},
    {"lbu", RISCV | RV32},
    {"ld1", AARCH64 | ARM_V},
    {"ldm", ARM | ARM_V | THUMB1},
    {"ldp", AARCH64},
    {"ldr", AARCH64 | ARM | ARM_V | THUMB1},
    {"lea", X86},
    {"lhu", RISCV | RV32},
    {"lla", RISCV | RV32},
    {"lsl", X86 | AARCH64 | ARM | THUMB1},
    {"lsr", AARCH64 | ARM | THUMB1},
    {"lui", RISCV | RV32},
    {"lwu", RISCV},
    {"max", ARM_V | RISCV | RV32 | RISCV_V},
    {"min", ARM_V | RISCV | RV32 | RISCV_V},
    {"mla", AARCH64 | ARM | ARM_V},
    {"mls", AARCH64 | ARM | ARM_V},
    {"mov", X86 | AARCH64 | ARM | ARM_V | THUMB1},
    {"mrs", AARCH64 | ARM | ARM_V | THUMB1},
    {"msr", AARCH64 | ARM | ARM_V | THUMB1},
    {"mul", X86 | AARCH64 | ARM | ARM_V | THUMB1 | RISCV | RV32 | RISCV_V},
    {"mvn", AARCH64 | ARM | ARM_V | THUMB1},
    {"neg", X86 | AARCH64 | ARM | ARM_V | THUMB1 | RISCV | RV32 | RISCV_V},
    {"nop", X86 | AARCH64 | ARM | THUMB1 | RISCV | RV32},
    {"not", X86 | AARCH64 | RISCV | RV32 | RISCV_V},
    {"orc", RISCV | RV32},
    {"ori", RISCV | RV32},
    {"orn", AARCH64 | ARM | ARM_V | RISCV | RV32},
    {"orr", AARCH64 | ARM | ARM_V | THUMB1},
    {"pld", ARM},
    {"pop", X86 | ARM | ARM_V | THUMB1},
    {"rcl", X86},
    {"rcr", X86},
    {"rem", RISCV | RV32 | RISCV_V},
    {"rev", AARCH64 | ARM | THUMB1},
    {"rol", X86 | RISCV | RV32},
    {"ror", X86 | AARCH64 | ARM | THUMB1 | RISCV | RV32},
    {"rrx", ARM},
    {"rsb", ARM | THUMB1},
    {"rsc", ARM},
    {"sal", X86},
    {"sar", X86},
    {"sbb", X86},
    {"sbc", AARCH64 | ARM | ARM_V | THUMB1},
    {"shl", X86 | AARCH64 | ARM_V},
    {"shr", X86 | ARM_V},
    {"sll", RISCV | RV32 | RISCV_V},
    {"slt", RISCV | RV32},
    {"sra", ARM_V | RISCV | RV32 | RISCV_V},
    {"srl", RISCV | RV32 | RISCV_V},
    {"st1", AARCH64 | ARM_V},
    {"stc", X86 | ARM},
    {"std", X86},
    {"stm", ARM | ARM_V | THUMB1},
    {"stp", AARCH64},
    {"str", X86 | AARCH64 | ARM | ARM_V | THUMB1},
    {"sub", X86 | AARCH64 | ARM | ARM_V | THUMB1 | RISCV | RV32 | RISCV_V},
    {"swp", AARCH64 | ARM | ARM_V},
    {"teq", ARM},
    {"tst", AARCH64 | ARM | ARM_V | THUMB1},
    {"xor", X86 | RISCV | RV32 | RISCV_V},
    {"adcs", X86 | AARCH64 | ARM | THUMB1},
    {"adcx", X86},
    {"addi", RISCV | RV32},
    {"addw", X86 | ARM | ARM_V | RISCV},
    {"adox", X86},
    {"adrp", AARCH64},
    {"andi", RISCV | RV32},
    {"andn", X86 | RISCV | RV32},
    {"ands", X86 | AARCH64 | ARM | THUMB1},
    {"bclr", RISCV | RV32},
    {"bext", AARCH64 | RISCV | RV32},
    {"bics", AARCH64 | ARM | THUMB1},
    {"binv", RISCV | RV32},
    {"blsi", X86},
    {"blsr", X86},
    {"bset", RISCV | RV32},
    {"bzhi", X86},
    {"casa", AARCH64},
    {"casl", AARCH64},
    {"cbtw", X86},
    {"ccmn", AARCH64},
    {"ccmp", AARCH64},
    {"cdqe", X86},
    {"cinc", AARCH64 | ARM},
    {"cinv", AARCH64 | ARM},
    {"cltd", X86},
    {"cltq", X86 | ARM_V},
    {"cmps", X86 | ARM | THUMB1},
    {"cneg", AARCH64 | ARM},
    {"cpop", RISCV | RV32},
    {"cqto", X86},
    {"csel", AARCH64 | ARM},
    {"cset", AARCH64 | ARM},
    {"csrc", RISCV | RV32},
    {"csrr", RISCV | RV32},
    {"csrs", RISCV | RV32},
    {"csrw", RISCV | RV32},
    {"cwde", X86},
    {"cwtd", X86},
    {"cwtl", X86},
    {"divu", RISCV | RV32 | RISCV_V},
    {"divw", X86 | RISCV},
    {"extr", AARCH64},
    {"fabs", X86 | AARCH64 | RISCV | RV32 | RISCV_V},
    {"fadd", X86 | AARCH64 | RISCV | RV32 | RISCV_V},
    {"fcmp", AARCH64},
    {"fcvt", AARCH64 | RISCV | RV32},
    {"fdiv", X86 | AARCH64 | RISCV | RV32 | RISCV_V},
    {"fmax", AARCH64 | RISCV | RV32 | RISCV_V},
    {"fmin", AARCH64 | RISCV | RV32 | RISCV_V},
    {"fmov", AARCH64},
    {"fmul", X86 | AARCH64 | RISCV | RV32 | RISCV_V},
    {"fneg", AARCH64 | RISCV | RV32 | RISCV_V},
    {"fsub", X86 | AARCH64 | RISCV | RV32 | RISCV_V},
    {"imul", X86},
    {"lahf", X86},
    {"ldar", AARCH64},
    {"ldnp", AARCH64},
    {"ldrb", AARCH64 | ARM | ARM_V | THUMB1},
    {"ldrd", ARM | ARM_V},
    {"ldrh", AARCH64 | ARM | ARM_V | THUMB1},
    {"ldur", AARCH64},
    {"ldxr", AARCH64},
    {"lods", X86},
    {"madd", AARCH64 | RISCV_V},
    {"maxu", RISCV | RV32 | RISCV_V},
    {"minu", RISCV | RV32 | RISCV_V},
    {"mneg", AARCH64},
    {"movd", X86 | X86_V},
    {"movi", AARCH64},
    {"movk", AARCH64},
    {"movn", AARCH64 | ARM_V},
    {"movq", X86 | X86_V | ARM_V},
    {"movs", X86 | AARCH64 | ARM | THUMB1},
    {"movt", ARM},
    {"movw", X86 | X86_V | ARM},
    {"movz", AARCH64},
    {"msub", AARCH64},
    {"mulh", ARM_V | RISCV | RV32 | RISCV_V},
    {"mulw", X86 | RISCV},
    {"mulx", X86},
    {"negs", X86 | AARCH64 | ARM | THUMB1},
    {"negw", X86 | RISCV},
    {"orpd", X86 | X86_V},
    {"orps", X86 | X86_V},
    {"pdep", X86},
    {"pext", X86},
    {"prfm", AARCH64},
    {"push", X86 | ARM | ARM_V | THUMB1},
    {"pxor", X86 | X86_V},
    {"qadd", ARM | ARM_V},
    {"qsub", ARM | ARM_V},
    {"rbit", AARCH64 | ARM},
    {"remu", RISCV | RV32 | RISCV_V},
    {"remw", RISCV},
    {"rev8", RISCV | RV32},
    {"rori", RISCV | RV32},
    {"rorx", X86},
    {"sahf", X86},
    {"sarx", X86},
    {"sbcs", AARCH64 | ARM | THUMB1},
    {"sbfx", AARCH64 | ARM},
    {"scas", X86},
    {"sdiv", AARCH64 | ARM},
    {"seqz", RISCV | RV32},
    {"sext", RISCV | RV32},
    {"sgtz", RISCV | RV32},
    {"shld", X86},
    {"shlx", X86},
    {"shrd", X86},
    {"shrx", X86},
    {"slli", RISCV | RV32},
    {"sllw", RISCV},
    {"slti", RISCV | RV32},
    {"sltu", RISCV | RV32},
    {"sltz", RISCV | RV32},
    {"smov", X86 | AARCH64},
    {"snez", RISCV | RV32},
    {"srai", RISCV | RV32},
    {"sraw", RISCV},
    {"srli", RISCV | RV32},
    {"srlw", RISCV},
    {"ssat", ARM},
    {"stlr", AARCH64},
    {"stnp", AARCH64},
    {"stos", X86},
    {"strb", X86 | AARCH64 | ARM | ARM_V | THUMB1},
    {"strd", ARM | ARM_V},
    {"strh", AARCH64 | ARM | ARM_V | THUMB1},
    {"stur", AARCH64},
    {"stxr", AARCH64},
    {"subs", X86 | AARCH64 | ARM | THUMB1},
    {"subw", X86 | ARM | ARM_V | RISCV},
    {"sxtb", AARCH64 | ARM | THUMB1},
    {"sxth", AARCH64 | ARM | THUMB1},
    {"sxtw", AARCH64},
    {"test", X86},
    {"ubfx", AARCH64 | ARM},
    {"udiv", AARCH64 | ARM},
    {"umov", AARCH64},
    {"usat", ARM},
    {"uxtb", AARCH64 | ARM | THUMB1},
    {"uxth", AARCH64 | ARM | THUMB1},
    {"uxtw", AARCH64},
    {"xadd", X86},
    {"xchg", X86},
    {"xnor", RISCV | RV32},
    {"xori", RISCV | RV32},
    {"zext", RISCV | RV32},
    {"addiw", RISCV},
    {"addpd", X86 | X86_V},
    {"addps", X86 | X86_V},
    {"addsd", X86 | X86_V},
    {"addss", X86 | X86_V},
    {"amoor", RISCV | RV32},
    {"andpd", X86 | X86_V},
    {"andps", X86 | X86_V},
    {"auipc", RISCV | RV32},
    {"bfxil", AARCH64},
    {"bswap", X86},
    {"casal", AARCH64},
    {"cpuid", X86},
    {"csetm", AARCH64 | ARM},
    {"csinc", AARCH64 | ARM},
    {"csinv", AARCH64 | ARM},
    {"csneg", AARCH64 | ARM},
    {"csrci", RISCV | RV32},
    {"csrrc", RISCV | RV32},
    {"csrrs", RISCV | RV32},
    {"csrrw", RISCV | RV32},
    {"csrsi", RISCV | RV32},
    {"csrwi", RISCV | RV32},
    {"divps", X86 | X86_V},
    {"divsd", X86 | X86_V},
    {"divss", X86 | X86_V},
    {"divuw", RISCV},
    {"enter", X86},
    {"fccmp", AARCH64},
    {"fcmpe", AARCH64},
    {"fcsel", AARCH64},
    {"fence", RISCV | RV32},
    {"fmadd", AARCH64 | RISCV | RV32 | RISCV_V},
    {"fmsub", AARCH64 | RISCV | RV32 | RISCV_V},
    {"fsgnj", RISCV | RV32 | RISCV_V},
    {"fsqrt", X86 | AARCH64 | RISCV | RV32 | RISCV_V},
    {"ldadd", AARCH64},
    {"ldaxr", AARCH64},
    {"ldmdb", ARM | ARM_V},
    {"ldmfd", ARM | THUMB1},
    {"ldmia", ARM | ARM_V | THUMB1},
    {"ldpsw", AARCH64},
    {"ldrex", ARM},
    {"ldrsb", AARCH64 | ARM | THUMB1},
    {"ldrsh", AARCH64 | ARM | THUMB1},
    {"ldrsw", AARCH64},
    {"ldurb", AARCH64},
    {"ldurh", AARCH64},
    {"leave", X86},
    {"lzcnt", X86},
    {"maxsd", X86 | X86_V},
    {"maxss", X86 | X86_V},
    {"minsd", X86 | X86_V},
    {"minss", X86 | X86_V},
    {"movsb", X86},
    {"movsd", X86 | X86_V},
    {"movsl", X86},
    {"movss", X86 | X86_V},
    {"movsw", X86},
    {"movsx", X86},
    {"movzb", X86},
    {"movzw", X86},
    {"movzx", X86},
    {"mulhu", RISCV | RV32 | RISCV_V},
    {"mulpd", X86 | X86_V},
    {"mulps", X86 | X86_V},
    {"mulsd", X86 | X86_V},
    {"mulss", X86 | X86_V},
    {"pause", X86 | RISCV | RV32},
    {"rdtsc", X86},
    {"remuw", RISCV},
    {"rev16", AARCH64 | ARM | ARM_V | THUMB1},
    {"rev32", AARCH64 | ARM_V},
    {"revsh", ARM | THUMB1},
    {"sbfiz", AARCH64},
    {"scvtf", AARCH64},
    {"slliw", RISCV},
    {"sltiu", RISCV | RV32},
    {"smlal", AARCH64 | ARM},
    {"smulh", AARCH64},
    {"smull", AARCH64 | ARM},
    {"sraiw", RISCV},
    {"srliw", RISCV},
    {"stadd", AARCH64},
    {"stlxr", AARCH64},
    {"stmdb", ARM | ARM_V},
    {"stmfd", ARM},
    {"stmia", ARM | ARM_V | THUMB1},
    {"strex", ARM},
    {"sturb", AARCH64},
    {"sturh", AARCH64},
    {"subpd", X86 | X86_V},
    {"subps", X86 | X86_V | AARCH64},
    {"subsd", X86 | X86_V},
    {"subss", X86 | X86_V},
    {"sxtab", ARM},
    {"sxtah", ARM},
    {"tzcnt", X86},
    {"ubfiz", AARCH64},
    {"ucvtf", AARCH64},
    {"umlal", AARCH64 | ARM},
    {"umulh", AARCH64},
    {"umull", AARCH64 | ARM},
    {"uxtab", ARM},
    {"uxtah", ARM},
    {"xorpd", X86 | X86_V},
    {"xorps", X86 | X86_V},
    {"yield", AARCH64 | ARM | THUMB1},
    {"amoadd", RISCV | RV32},
    {"amoand", RISCV | RV32},
    {"amomax", RISCV | RV32},
    {"amomin", RISCV | RV32},
    {"amoxor", RISCV | RV32},
    {"andnpd", X86 | X86_V},
    {"andnps", X86 | X86_V},
    {"blsmsk", X86},
    {"comisd", X86 | X86_V},
    {"comiss", X86 | X86_V},
    {"csrrci", RISCV | RV32},
    {"csrrsi", RISCV | RV32},
    {"csrrwi", RISCV | RV32},
    {"fcvtzs", AARCH64},
    {"fcvtzu", AARCH64},
    {"fnmadd", AARCH64 | RISCV | RV32 | RISCV_V},
    {"fnmsub", AARCH64 | RISCV | RV32 | RISCV_V},
    {"fsgnjn", RISCV | RV32 | RISCV_V},
    {"fsgnjx", RISCV | RV32 | RISCV_V},
    {"ldursb", AARCH64},
    {"ldursh", AARCH64},
    {"ldursw", AARCH64},
    {"lfence", X86},
    {"mfence", X86},
    {"movabs", X86},
    {"movapd", X86 | X86_V},
    {"movaps", X86 | X86_V},
    {"movdqa", X86 | X86_V},
    {"movdqu", X86 | X86_V},
    {"movsxd", X86},
    {"movupd", X86 | X86_V},
    {"movups", X86 | X86_V},
    {"mulhsu", RISCV | RV32 | RISCV_V},
    {"popcnt", X86},
    {"pshufd", X86 | X86_V},
    {"sfence", X86},
    {"sh1add", RISCV | RV32},
    {"sh2add", RISCV | RV32},
    {"sh3add", RISCV | RV32},
    {"smaddl", AARCH64},
    {"sqrtsd", X86 | X86_V},
    {"sqrtss", X86 | X86_V},
    {"umaddl", AARCH64},
    {"amomaxu", RISCV | RV32},
    {"amominu", RISCV | RV32},
    {"amoswap", RISCV | RV32},
    {"cmpxchg", X86},
    {"endbr32", X86},
    {"endbr64", X86},
    {"movprfx", AARCH64},
    {"ucomisd", X86 | X86_V},
    {"ucomiss", X86 | X86_V},
    {"cvtsd2ss", X86 | X86_V},
    {"cvtsi2sd", X86 | X86_V},
    {"cvtsi2ss", X86 | X86_V},
    {"cvtss2sd", X86 | X86_V},
    {"cmpxchg8b", X86},
    {"cvttsd2si", X86 | X86_V},
    {"cvttss2si", X86 | X86_V},
    {"cmpxchg16b", X86},
    {"prefetcht0", X86},
    {"prefetchnta", X86},
}};
// straight_word searches by halving, which finds words reliably only in a sorted table, so a
// misplaced entry must fail at compile time rather than go unfound.
static_assert(std::is_sorted(STRAIGHT.begin(), STRAIGHT.end(),
                             [](const Mnemonic& a, const Mnemonic& b) {
                                 // Tags take no part in the order, and two equal neighbours would
                                 // pass this check. Give a word one entry with all its tags
                                 // joined: the search stops at the first of two equal words, and
                                 // the tags of the second would never be seen.
                                 return shorter(a.word, b.word);
                             }));
// Holds the table to the rule that a THUMB1 word is also tagged ARM and an RV32 word also RISCV.
// Asking with the two larger sets' tags then covers the smaller ones as well.
static_assert(std::all_of(STRAIGHT.begin(), STRAIGHT.end(), [](const Mnemonic& m) {
    return ((m.tags & THUMB1) == 0 || (m.tags & ARM) != 0) &&
           ((m.tags & RV32) == 0 || (m.tags & RISCV) != 0);
}));

// Whether WORD is listed with one of TAGS.
bool straight_word(std::string_view word, unsigned tags) {
    // Gives the first entry that does not sort before WORD, which is either WORD itself or the
    // place where it would stand.
    const auto at =
        std::lower_bound(STRAIGHT.begin(), STRAIGHT.end(), word,
                         [](const Mnemonic& m, std::string_view w) { return shorter(m.word, w); });
    // The end test must come first, since a word that sorts after the whole table has no entry to
    // read. Being listed is not enough: `ld` is found when asked with RV32, but its only tag is
    // RISCV, so the answer is false. With TAGS of 0 the answer is false for every word.
    return at != STRAIGHT.end() && at->word == word && (at->tags & tags) != 0;
}

// Each has exactly two letters, and straight_form's cuts of two and three characters rely on that.
// The list is walked from front to back, so its order is not needed for finding a word.
constexpr std::array<std::string_view, 17> ARM_CONDITIONS = {"al", "cc", "cs", "eq", "ge", "gt",
                                                             "hi", "hs", "le", "lo", "ls", "lt",
                                                             "mi", "ne", "pl", "vc", "vs"};

// What may follow `cmov` or `set`, aliases included (`z` beside `e`, `nae` beside `b`). Conditions
// have one to three letters, and some end in a letter that is also a size suffix, which
// straight_form has to allow for.
constexpr std::array<std::string_view, 30> X86_CONDITIONS = {
    "a",  "b",  "c",  "e",  "g",  "l",  "o",  "p",  "s",  "z",  "ae", "be",  "ge",  "le",  "na",
    "nb", "nc", "ne", "ng", "nl", "no", "np", "ns", "nz", "pe", "po", "nae", "nbe", "nge", "nle"};
static_assert(std::is_sorted(X86_CONDITIONS.begin(), X86_CONDITIONS.end(), shorter));

bool x86_condition(std::string_view c) {
    return listed(X86_CONDITIONS, c);
}

// The forms a listed mnemonic takes on the sets that have them: an x86 size suffix (`addq`),
// and AArch64's and ARM's byte and release forms (`ldarb`, `ldaddl`), RISC-V's word forms
// (`clzw`); an ARM condition and flag suffix in either order (`addeq`, `adds`, `addseq`,
// `addeqs`), an ARM width (`add.w`), x86 `cmovCC` and `setCC`, an ARM IT instruction. TAGS:
// those that the listed mnemonic must carry.
bool straight_form(std::string_view w, Families families, unsigned tags) {
    // The listed spelling wins before any letter is taken off, so a word like `subs`, which is in
    // the table, does not depend on the suffix rules.
    if (straight_word(w, tags)) {
        return true;
    }
    // These are separate flags and not one choice, because a Families value can cover more than
    // one family; the rules of each then apply side by side.
    const bool x86 = families.has(Family::x86);
    const bool aarch64 = families.has(Family::aarch64);
    const bool arm = families.has(Family::arm);
    const bool riscv = families.has(Family::riscv);
    // Thumb-1 has no conditions but on branches, no IT and no wide forms.
    const bool conditions = arm && families.arm_conditions();
    // Drops the width and judges the rest by all the rules again, so suffixes combine: `addeq.w`
    // becomes `addeq`, and the condition loop below finds `add`. Every round is two characters
    // shorter, so the recursion ends. `.n` is taken for Thumb-1 as well, `.w` only where
    // conditions are.
    if ((conditions && w.ends_with(".w")) || (arm && w.ends_with(".n"))) {
        return straight_form(w.substr(0, w.size() - 2), families, tags);
    }
    // `it` and up to three more letters, each t or e: `it`, `itt` and `itete` pass, `item` fails
    // at its m. The table is not asked, as the shape decides.
    if (conditions && w.size() >= 2 && w.size() <= 5 && w.starts_with("it") &&
        w.find_first_not_of("te", 2) == std::string_view::npos) {
        return true;
    }
    // Only the condition after the stem is checked, so these forms need no entries in STRAIGHT.
    for (const std::string_view family : {std::string_view("cmov"), std::string_view("set")}) {
        if (x86 && w.starts_with(family)) {
            std::string_view c = w.substr(family.size());
            // Only cmov takes a size letter here. `cmovnel` leaves `nel`, and without the l that
            // is `ne`. The length test keeps `cmovl` whole, since its single l is the condition
            // itself.
            if (family == "cmov" && c.size() > 1 &&
                (c.back() == 'w' || c.back() == 'l' || c.back() == 'q')) {
                if (x86_condition(c.substr(0, c.size() - 1))) {
                    return true;
                }
            }
            // Also runs when cutting a size letter led nowhere: `cmovnl` gives `n`, which is no
            // condition, and then `nl`, which is one.
            if (x86_condition(c)) {
                return true;
            }
        }
    }
    // A single letter is skipped, as nothing would be left of it once the suffix is off.
    if (w.size() > 1) {
        const char last = w.back();
        // Which last letters count as a suffix depends on the family: `addb` on x86, `ldrexb` on
        // ARM, `ldaxrb` and `ldaddl` on AArch64, `addq` on x86 alone. The w of RISC-V also needs
        // the word-form switch, which Families::of sets for RV64 and not for RV32.
        const bool sized = (last == 'b' && (x86 || arm || aarch64)) ||
                           (last == 'w' && (x86 || (riscv && families.riscv_word_forms()))) ||
                           (last == 'l' && (x86 || aarch64)) || (last == 'q' && x86);
        // The rest must itself be in the table, since straight_word peels nothing further;
        // one-letter suffixes therefore do not stack.
        if (sized && straight_word(w.substr(0, w.size() - 1), tags)) {
            return true;
        }
        // The flag-setting s, as in `eors` or `lsls`. It stands apart from the condition loop
        // because Thumb-1 and AArch64 have it too, while that loop is closed to them.
        if (last == 's' && (arm || aarch64) && straight_word(w.substr(0, w.size() - 1), tags)) {
            return true;
        }
    }
    for (const std::string_view c : ARM_CONDITIONS) {
        // Leaves on the first pass for sets without condition suffixes, so that `addeq` is unknown
        // to Thumb-1.
        if (!conditions) {
            break;
        }
        std::string_view base = w;
        // Condition, then s: in `addeqs` the two letters before the s are `eq`, and cutting three
        // leaves `add`. The size test keeps at least one letter.
        if (base.ends_with("s") && base.size() > 3 && base.substr(base.size() - 3, 2) == c) {
            base.remove_suffix(3); // addeqs
        } else if (base.size() > 2 && base.ends_with(c)) {
            // Condition last. `beq` becomes `b`, which is not listed, and this is how conditional
            // branches stay out.
            base.remove_suffix(2); // addeq, addseq
            // `addseq` has become `adds`, which is not in the table, so the s goes too and `add`
            // is found. `subseq` stops at `subs`, which is listed and must not be cut further.
            if (!straight_word(base, tags) && base.ends_with("s") && base.size() > 1) {
                base.remove_suffix(1);
            }
        } else {
            continue;
        }
        // A miss does not end the search, because an ending can be read in two ways. `movvcs`
        // first matches `cs` and leaves the unknown `movv`; later `vc` with an s leaves `mov`,
        // which is found.
        if (straight_word(base, tags)) {
            return true;
        }
    }
    // An unknown word counts as not straight, so leaving a mnemonic out of the table gives the
    // answer a branch would get.
    return false;
}

} // namespace

// Each case gives the family's bit, the tag for words as written, the tag for words after a `v` (0
// where the set has no such lookup) and the switches for extra forms. A new instruction set needs
// a case here and its tags in STRAIGHT.
Families Families::of(InstructionSet set) {
    switch (set) {
    case InstructionSet::x86_64:
        return Families(bit(Family::x86), X86, X86_V, {});
    case InstructionSet::a64:
        return Families(bit(Family::aarch64), AARCH64, 0, {});
    case InstructionSet::arm:
        return Families(bit(Family::arm), ARM, ARM_V, {.arm_conditions = true});
    case InstructionSet::thumb1:
        // The same family bit as the arm set, so rules that ask for the family apply to both. The
        // THUMB1 tag and the missing condition switch set them apart.
        return Families(bit(Family::arm), THUMB1, 0, {});
    case InstructionSet::rv64:
        return Families(bit(Family::riscv), RISCV, RISCV_V, {.riscv_word_forms = true});
    case InstructionSet::rv32:
        // Without the word-form switch `clzw` is not taken for `clz` and a w, and `addw` fails as
        // well because its entry lacks RV32.
        return Families(bit(Family::riscv), RV32, 0, {});
    }
    // The cases cover every enumerator and each returns, so only a value outside the enumeration
    // comes here. With no default label, compilers can warn when a new enumerator has no case.
    return all();
}

// Dotted forms: RISC-V `c.addi`, `fadd.s`, `amoadd.w`, `sext.w`, ARM `vmov.f32`; AArch64 and
// Thumb-1 have none that run straight.
bool straight_mnemonic(std::string_view w, Families families) {
    // Tried first on the whole word, since a dot may belong to an ARM width that straight_form
    // takes off itself.
    if (straight_form(w, families, families.plain_tags())) {
        return true;
    }
    // False for AArch64 alone, so `b.eq` falls through to the last return.
    const bool dotted =
        (families.has(Family::arm) && families.arm_conditions()) || families.has(Family::riscv);
    // The compressed form is judged as the instruction it shortens: `c.addi` as `addi`, while
    // `c.j` leaves `j`, which is not listed. Recursion lets the rest use the other rules too.
    if (families.has(Family::riscv) && w.starts_with("c.")) {
        return straight_mnemonic(w.substr(2), families);
    }
    const unsigned v_tags = families.v_tags();
    // The rest is looked up with the v tags alone, so a word that exists only without the `v` does
    // not pass: `vlea` fails because `lea` has X86 and not X86_V.
    if (v_tags != 0 && w.size() > 1 && w[0] == 'v' &&
        straight_form(w.substr(1), families, v_tags)) {
        return true; // AVX, ARM VFP and NEON forms of listed ones: vaddps, vmov.f32, vldr
    }
    const std::size_t dot = w.find('.');
    // A dot in first place would leave an empty base, so names that begin with one, as directives
    // do, are not judged here.
    if (dotted && dot != std::string_view::npos && dot != 0) {
        // Cuts at the first dot, so everything after it goes at once: `amoadd.w.aq` is judged as
        // `amoadd`.
        const std::string_view base = w.substr(0, dot);
        if (base == "b" || base == "bc") {
            return false; // AArch64 conditional branches
        }
        // The same two lookups as above, now on the base: `fadd.s` gives `fadd`, and `vadd.vv`
        // gives `vadd`, then `add` with the v tags.
        return straight_form(base, families, families.plain_tags()) ||
               (v_tags != 0 && base.size() > 1 && base[0] == 'v' &&
                straight_form(base.substr(1), families, v_tags));
    }
    return false;
}

// Passes SEE the table's entries for one set, in table order, and hands DATA through untouched.
// Forms that straight_form works out, such as `addeq`, are not reported. SEE must not be null, as
// it is called without a test.
void for_each_straight_word(InstructionSet set,
                            void (*see)(std::string_view word, bool v, void* data), void* data) {
    const Families families = Families::of(set);
    for (const Mnemonic& mnemonic : STRAIGHT) {
        // The two tests are independent, so a word can be reported twice: for the arm set `add`
        // comes first with false and then with true, while `cvt` comes with true only.
        if ((mnemonic.tags & families.plain_tags()) != 0) {
            see(mnemonic.word, false, data);
        }
        if ((mnemonic.tags & families.v_tags()) != 0) {
            // WORD is the table's spelling; true tells the callee that a `v` belongs in front of
            // it.
            see(mnemonic.word, true, data);
        }
    }
}

// Both checks compare exact letters, so the caller must lower the case first: `LOCK` would not be
// recognised. `rex64` comes from the list, `rex.wb` from the pattern.
bool is_x86_prefix(std::string_view lower_word) {
    return listed(X86_PREFIXES, lower_word) || is_rex_form(lower_word);
}

} // namespace tlac::arch
