/* examples/arm/bare-metal.ld: the MPS2 AN385 board (Cortex-M3) as qemu-system-arm
 * models it: code from 0, RAM at 0x20000000. qemu loads every section where it is linked,
 * so the counts (tlac_counts) and data start in RAM with no copy. */
MEMORY
{
    CODE (rx) : ORIGIN = 0x00000000, LENGTH = 4M
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
ENTRY(reset)
SECTIONS
{
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > CODE
    .note.gnu.build-id : { *(.note.gnu.build-id) } > CODE
    .data : { *(.data*) } > RAM
    tlac_counts : { *(tlac_counts) } > RAM
    .bss : { *(.bss*) } > RAM
}
