// What an instruction does to the flow of control, as far as the placement of debug lines needs
// to know: prefixes that must stay next to the instruction they prefix, and, for --leaders, what
// a straight-line block runs through. One set of rules for x86-64 (AT&T and Intel syntax),
// AArch64, ARM/Thumb-2 and RISC-V. Where tlac is not told which one it reads (ARCHITECTURE
// nullptr), a mnemonic is straight-line only when it is on every one of them; told, by that
// one's alone. Anything unknown ends a block.
#pragma once

#include "architecture.hpp"

#include <string_view>

namespace tlac {

// The mnemonic at the start of `text` (an instruction, blanks before it removed): its bytes up
// to a blank, a `;`, the comment character or the end.
std::string_view mnemonic_of(std::string_view text, char comment_char);

// Whether an instruction line holds nothing but a prefix of the next instruction: an x86 prefix
// alone (`rep`, `lock`, `data16`, `rex.w`, `fs`, ...), or an AArch64 `movprfx` whatever its
// operands. No debug line may come between it and the instruction after it.
bool is_prefix_line(std::string_view text, char comment_char,
                    const arch::Architecture* architecture = nullptr);

// A directive that emits prefix bytes or marks the next instruction (.byte, .reloc, ...).
bool is_glue_directive(std::string_view text, char comment_char);

// Whether a line must stay next to the instruction line after it, so that no debug line may
// come between them: a prefix line (above); a directive that emits bytes which may prefix the
// next instruction (`.byte`, `.value`, `.short`, ... as gcc writes x86 TLS sequences) or that
// marks it (`.tlsdesccall`, `.reloc`); an x86 instruction of a TLS sequence that the linker
// rewrites with the call after it (`@tlsgd`, `@tlsld`). `text` is the line from its first
// non-blank byte on, labels removed.
bool glues_next(std::string_view text, char comment_char,
                const arch::Architecture* architecture = nullptr);

// Whether an instruction must stay at the label before it, so that nothing may come between
// them: one that computes with its own address as the label's, by reading pc (ARM PIC code:
// `.LPIC0:` then `add r3, pc`, with a literal of `sym-(.LPIC0+4)`) or as a RISC-V `%pcrel_hi`,
// whose `%pcrel_lo` names its label; and a landing pad for indirect branches (x86 `endbr64`,
// AArch64 `bti` and `paciasp`), which must be the first instruction there. `text` is the
// instruction from its mnemonic on.
bool stays_at_label(std::string_view text, char comment_char,
                    const arch::Architecture* architecture = nullptr);

// A load-exclusive opens a sequence that its store-exclusive closes (ARM ldrex/strex, AArch64
// ldxr/stxr, RISC-V lr/sc): a trace point's memory access between them may clear the exclusive
// monitor and leave the loop around them spinning for ever, so none may come between them.
enum class Exclusive { none, load, store };
Exclusive exclusive_access(std::string_view text, char comment_char);

// Whether control always goes on to the next instruction after this one: `text` is an
// instruction from its mnemonic on. False for branches, calls, returns, system calls, traps,
// unknown mnemonics (a macro may hide anything), several statements on one line, and any
// instruction that names `pc` or `r15` (ARM writes the pc that way).
bool is_straight_line(std::string_view text, char comment_char,
                      const arch::Architecture* architecture = nullptr);

// Whether a directive (its name, `.` included) can neither create an entry point nor change
// the section or what the assembler reads next: `.loc`, `.cfi_*`, `.p2align`, `.type`, ...
bool is_safe_directive(std::string_view name);

// Whether a line that holds no instruction line's instruction starts a new block after it: a
// label, a directive that is not safe, or text in column 1 that is neither a comment nor a
// line marker (`x = .`, or an instruction that tlac does not trace).
bool breaks_block(std::string_view line, char comment_char);

} // namespace tlac
