# trace/arm/dump-counts.gdb: the command tlac-dump-counts [FILE] for gdb (gdb-multiarch),
# which writes the counts of a halted target with no OS, traced with trace/arm/count.s or
# hit.s, into a counts file (doc/counting.md): the records of the section tlac_counts as
# they stand in the target's memory, the build ID of the program that gdb has loaded, load
# bias 0, machine 40 (ARM). FILE defaults to tlac-target.counts.
#
#     gdb-multiarch -batch -x trace/arm/dump-counts.gdb -ex 'target remote 127.0.0.1:1234' \
#         -ex 'tlac-dump-counts image.counts' image.elf
#
# The section's place comes from the program's own sections (gdb's "info files"), so no
# symbol has to mark it; with the image linked at the addresses it runs at (bias 0),
# addr2line -e image.elf reads the file's addresses as they stand.
python
import re
import struct

import gdb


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
        place = re.search(r"(0x[0-9a-f]+) - (0x[0-9a-f]+) is tlac_counts\b", files)
        if not place:
            raise gdb.GdbError("tlac-dump-counts: the program has no tlac_counts section")
        start, end = int(place.group(1), 16), int(place.group(2), 16)
        if (end - start) % 16:
            raise gdb.GdbError("tlac-dump-counts: tlac_counts is not a whole number of records")
        records = bytes(gdb.selected_inferior().read_memory(start, end - start))
        objfile = gdb.objfiles()[0] if gdb.objfiles() else None
        build_id = bytes.fromhex(objfile.build_id) if objfile and objfile.build_id else b""
        header_size = (32 + len(build_id) + 7) // 8 * 8
        header = b"TLACCNT1" + struct.pack("<IHHQQ", header_size, 40, len(build_id),
                                           len(records) // 16, 0)
        header += build_id + bytes(header_size - 32 - len(build_id))
        with open(name, "wb") as out:
            out.write(header + records)
        gdb.write("tlac-dump-counts: %d records to %s\n" % (len(records) // 16, name))


TlacDumpCounts()
end
