// An empty program linked against the shared libraries the client loads: what starting
// any program with them costs before the first line of its own code runs.
int main() { return 0; }
