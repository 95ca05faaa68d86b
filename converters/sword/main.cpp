// The converter of SWORD modules into module files. Its commands come with the converter
// itself; until then it states its usage and refuses every call.
#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr,
                 "usage: tamsel-sword convert MODULE --out FOLDER --id ID --provenance FILE\n"
                 "       tamsel-sword dump MODULE --ref REF\n");
    return 1;
}
