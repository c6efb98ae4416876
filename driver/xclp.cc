// xclp.cc - the program's entry point.
#include <cstdio>

#ifndef KV_NO_MAIN
int main() { return 0; }
#endif
