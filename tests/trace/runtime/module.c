/* A traced shared library (-DLIBRARY) or plugin for cases.c: records of its own in the kits'
 * table, counted when the program calls it. VALUE makes plugins of one source differ. */
struct record {
    unsigned long address;
#if __SIZEOF_POINTER__ == 4
    unsigned long zero;
#endif
    unsigned long long count;
};
__attribute__((noinline, used)) static void module_first(void) {}
__attribute__((noinline, used)) static void module_second(void) {}
__attribute__((used, section("tlac_counts"), aligned(8))) static struct record records[2] = {
    {.address = (unsigned long)module_first}, {.address = (unsigned long)module_second}};

#ifdef LIBRARY
int library_work(int n) {
#else
int plugin_work(int n) {
#endif
    records[0].count += (unsigned long long)n;
    records[1].count = VALUE;
    return n + VALUE;
}
