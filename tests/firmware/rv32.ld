/* A vendor-style linker script for QEMU's RISC-V virt machine (-bios none): a "flash" and a
   RAM region in its memory, .data copied and .bss zeroed by the start-up code, gp set up for
   small data, nothing else known. */
ENTRY(_start)
_estack = ORIGIN(RAM) + LENGTH(RAM);

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x80000000, LENGTH = 1M
  RAM   (rwx) : ORIGIN = 0x80100000, LENGTH = 1M
}

SECTIONS
{
  .text :
  {
    KEEP(*(.text.start))
    *(.text) *(.text*)
    . = ALIGN(4);
    _etext = .;
  } > FLASH
  .rodata : { . = ALIGN(4); *(.rodata) *(.rodata*) *(.srodata*) . = ALIGN(4); } > FLASH
  .gcov_info : { __gcov_info_start = .; KEEP(*(.gcov_info)) __gcov_info_end = .; } > FLASH

  _sidata = LOADADDR(.data);
  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data) *(.data*)
    __global_pointer$ = . + 0x800;
    *(.sdata) *(.sdata*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT> FLASH

  .bss :
  {
    . = ALIGN(4);
    _sbss = .;
    *(.sbss) *(.sbss*) *(.bss) *(.bss*) *(COMMON)
    . = ALIGN(4);
    _ebss = .;
  } > RAM
}
