// mkdata <output folder>: writes the demo data set (vemo.dat) into the folder.

#include "demo/demo_data.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdata <output folder>\n");
        return 2;
    }
    if (!writeDemoData(argv[1])) {
        std::fprintf(stderr, "mkdata: cannot write %s\\vemo.dat\n", argv[1]);
        return 1;
    }
    return 0;
}
