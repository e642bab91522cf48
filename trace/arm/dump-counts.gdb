# trace/arm/dump-counts.gdb: the command tlac-dump-counts [FILE] for gdb (gdb-multiarch),
# which writes the counts of a halted target with no OS into FILE (tlac-target.counts):
# - traced with a firmware kit (trace/armv7m, cells in .bss.tlac_cells): a cells dump, the
#   same bytes as trace/firmware.c's tlac_counts_dump, read from the blocks that the table
#   tlac_cell_blocks names; tlac-report pairs them with the ELF's map;
# - traced with trace/arm/count.s or hit.s: a counts file (doc/counting.md), the records of
#   the section tlac_counts as they stand in the target's memory, the build ID of the
#   program that gdb has loaded, load bias 0.
# Either way with the ELF machine of the target gdb is attached to (ARM 40, RISC-V 243...).
#
#     gdb-multiarch -batch -x trace/arm/dump-counts.gdb -ex 'target remote 127.0.0.1:1234' \
#         -ex 'tlac-dump-counts image.counts' image.elf
#
# The sections' places come from the program's own sections (gdb's "info files"), so no
# symbol has to mark them; with the image linked at the addresses it runs at (bias 0),
# addr2line -e image.elf reads the file's addresses as they stand.
python
import re
import struct

import gdb


# gdb's architecture names, by prefix, and their ELF machines.
MACHINES = (("riscv", 243), ("aarch64", 183), ("i386:x86-64", 62), ("arm", 40))


class TlacDumpCounts(gdb.Command):
    """tlac-dump-counts [FILE]: write the target's trace counts to FILE (tlac-target.counts)."""

    def __init__(self):
        super().__init__("tlac-dump-counts", gdb.COMMAND_DATA, gdb.COMPLETE_FILENAME)

    def invoke(self, argument, from_tty):
        args = gdb.string_to_argv(argument)
        if len(args) > 1:
            raise gdb.GdbError("usage: tlac-dump-counts [FILE]")
        name = args[0] if args else "tlac-target.counts"
        files = gdb.execute("info files", to_string=True)
        inferior = gdb.selected_inferior()
        arch = inferior.architecture().name()
        machine = next((number for prefix, number in MACHINES if arch.startswith(prefix)), 0)
        if not machine:
            raise gdb.GdbError("tlac-dump-counts: no trace kit for the architecture " + arch)
        blocks = re.search(r"(0x[0-9a-f]+) - (0x[0-9a-f]+) is tlac_cell_blocks\b", files)
        if blocks:
            start, end = int(blocks.group(1), 16), int(blocks.group(2), 16)
            table = bytes(inferior.read_memory(start, end - start))
            out = b"TLACCEL1" + struct.pack("<HBBI", machine, self.not_zeroed(), 0,
                                            len(table) // 8)
            for at in range(0, len(table) - len(table) % 8, 8):
                cells, length = struct.unpack_from("<II", table, at)
                out += table[at:at + 8] + bytes(inferior.read_memory(cells, length))
            with open(name, "wb") as dump:
                dump.write(out)
            gdb.write("tlac-dump-counts: %d blocks of cells to %s\n" % (len(table) // 8, name))
            return
        place = re.search(r"(0x[0-9a-f]+) - (0x[0-9a-f]+) is tlac_counts\b", files)
        if not place:
            raise gdb.GdbError("tlac-dump-counts: the program has no tlac_counts section")
        start, end = int(place.group(1), 16), int(place.group(2), 16)
        if (end - start) % 16:
            raise gdb.GdbError("tlac-dump-counts: tlac_counts is not a whole number of records")
        records = bytes(inferior.read_memory(start, end - start))
        if records and not any(records[at:at + 8] != bytes(8) for at in range(0, len(records), 16)):
            raise gdb.GdbError("tlac-dump-counts: the records of tlac_counts hold no trace point "
                               "address: the start-up code never copied the section (a linker "
                               "script with no line for tlac_counts); no file written")
        # A field whose top bits are 01 holds its trace point's distance from the field plus
        # 0x6000000000000000 (the x86-64 kits); the file holds the address.
        resolved = bytearray(records)
        for at in range(0, len(records), 16):
            value = struct.unpack_from("<Q", records, at)[0]
            if value >> 62 == 1:
                struct.pack_into("<Q", resolved, at,
                                 (start + at + value - 0x6000000000000000) % (1 << 64))
        records = bytes(resolved)
        objfile = gdb.objfiles()[0] if gdb.objfiles() else None
        build_id = bytes.fromhex(objfile.build_id) if objfile and objfile.build_id else b""
        header_size = (32 + len(build_id) + 7) // 8 * 8
        header = b"TLACCNT1" + struct.pack("<IHHQQ", header_size, machine, len(build_id),
                                           len(records) // 16, 0)
        header += build_id + bytes(header_size - 32 - len(build_id))
        with open(name, "wb") as out:
            out.write(header + records)
        gdb.write("tlac-dump-counts: %d records to %s\n" % (len(records) // 16, name))

    @staticmethod
    def not_zeroed():
        """1 where trace/firmware.c's guard (never written) is not 0: cells never zeroed."""
        try:
            guard = gdb.parse_and_eval("tlac_guard")
            return int(any(int(guard[i]) for i in range(2)))
        except gdb.error:
            return 0


TlacDumpCounts()
end
