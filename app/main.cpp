// orvelle-tamsel: the desktop program, and its tool modes chosen by the first argument.
#include "app/entry/app_main.h"

int main(int argc, char** argv) {
    return tamsel::app_main(argc, argv);
}
