// The player: entry, window, main loop.
int main() { return 0; }
