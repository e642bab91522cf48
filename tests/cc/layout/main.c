/* Calls the table of each fixture: entry 0 gives 10, entry 1 gives 11. */
int pick(long);
int main(void) { return pick(0) * 16 + pick(1); }
