/* Configure-time probe: exits 0 when the machine runs the 32-bit programs it builds. */
int main(void) { return sizeof(void*) == 4 ? 0 : 1; }
