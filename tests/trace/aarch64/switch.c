/* switch.c: a switch of 12 cases that gcc -O2 compiles, for AArch64, into a table of
   signed byte offsets read with ldrb and add ..., sxtb #2 (kit_checks.sh). Traced, its
   entries grow past 127: such a table must stop the build, and with -fno-jump-tables the
   traced program must print what the untraced one prints. */
#include <stdio.h>
volatile int sink;
__attribute__((noinline)) void f(int x) {
  switch (x) {
  case 0: puts("zero"); break;
  case 1: sink = 3; puts("one"); break;
  case 2: printf("two %d\n", sink); break;
  case 3: sink += 7; break;
  case 4: puts("four"); sink = 4; break;
  case 5: printf("five %d\n", x * sink); break;
  case 6: sink ^= 6; puts("six"); break;
  case 7: puts("seven"); break;
  case 8: sink -= 8; printf("eight %d\n", sink); break;
  case 9: puts("nine"); sink *= 9; break;
  case 10: printf("ten %d\n", sink + 10); break;
  case 11: sink = sink / 3; puts("eleven"); break;
  default: puts("other");
  }
}
int main(void) { for (int i = -1; i < 12; i++) f(i); printf("%d\n", sink); return 0; }
