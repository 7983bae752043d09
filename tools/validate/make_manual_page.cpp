// Writes vesk-validate's manual page from its table of options, at build
// time:  make_manual_page OUTPUT
#include <fstream>
#include <iostream>

#include "usage.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_manual_page OUTPUT\n";
        return 2;
    }
    std::ofstream page(argv[1], std::ios::binary);
    page << vesk::validate::manualPage("/usr/lib/" VESK_LIBRARY_ARCHITECTURE "/vesk-reverb/vesk-reverb.so");
    return page ? 0 : 1;
}
