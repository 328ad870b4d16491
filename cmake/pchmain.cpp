// Placeholder program that carries the precompiled headers the test and tool programs reuse.
int main() { return 0; }
