/* Position-independent code that reads its globals pc-relative (ARM: .LPIC labels). */
int g = 5; int h[4] = {1, 2, 3, 4};
__attribute__((noinline)) int f(int i) { return g + h[i]; }
int main(void) { return f(2) + f(3); }
