// The reference: gcc's freestanding coverage (--coverage -fprofile-info-section), each
// object's data turned into its .gcda file on the host through semihosting.
#include <gcov.h>
#include <stdint.h>

int board_semihost(int op, void* block);

extern const struct gcov_info* const __gcov_info_start[];
extern const struct gcov_info* const __gcov_info_end[];

static void put_bytes(const void* bytes, unsigned length, void* arg) {
    uintptr_t block[3] = {(uintptr_t) * (int*)arg, (uintptr_t)bytes, length};
    board_semihost(0x05, block);
}

static void open_file(const char* name, void* arg) {
    uintptr_t length = 0;
    while (name[length])
        ++length;
    uintptr_t block[3] = {(uintptr_t)name, 5, length};
    *(int*)arg = board_semihost(0x01, block);
}

// libgcov asks for memory only for the values of -fprofile-values (not in --coverage): a
// request is a fault of the reference, not met.
static void* allocate(unsigned length, void* arg) {
    (void)length;
    (void)arg;
    uintptr_t block[2] = {0x20026, 3};
    board_semihost(0x20, block); // SYS_EXIT_EXTENDED with status 3
    return 0;
}

void board_gcov_dump(void) {
    for (const struct gcov_info* const* info = __gcov_info_start; info < __gcov_info_end; ++info) {
        int handle = -1;
        __gcov_info_to_gcda(*info, open_file, put_bytes, allocate, &handle);
        uintptr_t block[1] = {(uintptr_t)handle};
        board_semihost(0x02, block);
    }
}
