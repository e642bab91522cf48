/* Shared by the .S checks: enough lines that cpp marks the way back. */
#define COUNT 10

#define STEP 1
