// The desktop program. Its modes, start-up and window come with the application shell; for
// now it only reports the folders it would use, so that the build and the scripts have a
// real program to start.
#include <cstdio>

#include "platform/folders.h"

int main() {
    auto data = tamsel::platform::data_folder();
    if (!data) {
        std::fprintf(stderr, "Could not start Orvelle Tamsel: %s\n", data.error().render().c_str());
        return 1;
    }
    std::printf("Orvelle Tamsel 1.0.4\ndata folder: %s\n", data->c_str());
    return 0;
}
