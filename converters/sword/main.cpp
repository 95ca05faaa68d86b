// tamsel-sword: converts one SWORD module into a module file, or dumps it as JSON.
#include "converters/sword/command_line.h"

int main(int argc, char** argv) {
    return tamsel::sword::run_program(argc, argv);
}
