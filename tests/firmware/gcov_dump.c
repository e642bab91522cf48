// The reference: gcc's freestanding coverage (--coverage -fprofile-info-section), each
// object's data turned into its .gcda file on the host through semihosting.
#include <gcov.h>
#include <stdint.h>
#include <string.h>

int board_semihost(int op, void *block);

extern const struct gcov_info *const __gcov_info_start[];
extern const struct gcov_info *const __gcov_info_end[];

static void put_bytes(const void *bytes, unsigned length, void *arg) {
    uintptr_t block[3] = {(uintptr_t)*(int *)arg, (uintptr_t)bytes, length};
    board_semihost(0x05, block);
}

static void open_file(const char *name, void *arg) {
    uintptr_t block[3] = {(uintptr_t)name, 5, strlen(name)};
    *(int *)arg = board_semihost(0x01, block);
}

static void *allocate(unsigned length, void *arg) {
    static uint8_t pool[4096];
    static unsigned used;
    (void)arg;
    void *at = pool + used;
    used += (length + 7) & ~7u;
    return at;
}

void board_gcov_dump(void) {
    for (const struct gcov_info *const *info = __gcov_info_start; info < __gcov_info_end; ++info) {
        int handle = -1;
        __gcov_info_to_gcda(*info, open_file, put_bytes, allocate, &handle);
        uintptr_t block[1] = {(uintptr_t)handle};
        board_semihost(0x02, block);
    }
}
