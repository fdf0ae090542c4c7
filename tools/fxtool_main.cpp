// fxtool: command-line tools for project streams.
int main() { return 0; }
