/* trace/riscv64/gp.ld: the counters right after the small data, where gp reaches them
   (__global_pointer$ is 2 KiB past the start of .sdata: its 12-bit reach begins there).
   An addition to the linker's own script (-T gp.ld with INSERT), which tlac-cc gives a
   link of its count and hit forms; the linker relaxes a counter's address to one
   instruction through gp only where the counter lies within that reach. */
SECTIONS
{
  tlac_counts : { KEEP (*(tlac_counts)) }
}
INSERT AFTER .sdata;
