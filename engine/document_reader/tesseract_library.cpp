// Tesseract is loaded when the first page needs text recognition, not when the reader starts:
// the library and the forty libraries it brings (curl, libarchive, Kerberos, GnuTLS, ...)
// take longer to load than a page of text takes to read. The functions of Tesseract's C
// interface that the reader calls are defined here and forward to the library, which the
// first TessBaseAPICreate loads. When it cannot be loaded, TessBaseAPICreate answers null,
// which the recogniser reports as its own failure to start; the other functions are only
// reached with a handle that it gave.
#include <dlfcn.h>
#include <tesseract/capi.h>

namespace {

struct TesseractFunctions {
    bool loaded = false;
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPISetVariable) set_variable = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPIGetLoadedLanguagesAsVector) loaded_languages = nullptr;
    decltype(&TessDeleteTextArray) delete_text_array = nullptr;
    decltype(&TessBaseAPISetImage) set_image = nullptr;
    decltype(&TessBaseAPISetSourceResolution) set_source_resolution = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) utf8_text = nullptr;
    decltype(&TessDeleteText) delete_text = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
};

template <typename Function>
bool find(void* library, char const* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

TesseractFunctions load() {
    TesseractFunctions functions;
    // Loaded once and kept for the life of the process, outside the global scope.
    void* const library = ::dlopen(TAMSEL_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return functions;
    functions.loaded =
        find(library, "TessBaseAPICreate", functions.create) &&
        find(library, "TessBaseAPIDelete", functions.destroy) &&
        find(library, "TessBaseAPISetVariable", functions.set_variable) &&
        find(library, "TessBaseAPIInit3", functions.init) &&
        find(library, "TessBaseAPIGetLoadedLanguagesAsVector", functions.loaded_languages) &&
        find(library, "TessDeleteTextArray", functions.delete_text_array) &&
        find(library, "TessBaseAPISetImage", functions.set_image) &&
        find(library, "TessBaseAPISetSourceResolution", functions.set_source_resolution) &&
        find(library, "TessBaseAPIGetUTF8Text", functions.utf8_text) &&
        find(library, "TessDeleteText", functions.delete_text) &&
        find(library, "TessBaseAPIClear", functions.clear);
    return functions;
}

TesseractFunctions const& tesseract_library() {
    static TesseractFunctions const functions = load();
    return functions;
}

}  // namespace

TessBaseAPI* TessBaseAPICreate() {
    auto const& library = tesseract_library();
    return library.loaded ? library.create() : nullptr;
}

void TessBaseAPIDelete(TessBaseAPI* handle) {
    tesseract_library().destroy(handle);
}

BOOL TessBaseAPISetVariable(TessBaseAPI* handle, char const* name, char const* value) {
    return tesseract_library().set_variable(handle, name, value);
}

int TessBaseAPIInit3(TessBaseAPI* handle, char const* datapath, char const* language) {
    return tesseract_library().init(handle, datapath, language);
}

char** TessBaseAPIGetLoadedLanguagesAsVector(TessBaseAPI const* handle) {
    return tesseract_library().loaded_languages(handle);
}

void TessDeleteTextArray(char** arr) {
    tesseract_library().delete_text_array(arr);
}

void TessBaseAPISetImage(TessBaseAPI* handle, unsigned char const* imagedata, int width, int height,
                         int bytes_per_pixel, int bytes_per_line) {
    tesseract_library().set_image(handle, imagedata, width, height, bytes_per_pixel,
                                  bytes_per_line);
}

void TessBaseAPISetSourceResolution(TessBaseAPI* handle, int ppi) {
    tesseract_library().set_source_resolution(handle, ppi);
}

char* TessBaseAPIGetUTF8Text(TessBaseAPI* handle) {
    return tesseract_library().utf8_text(handle);
}

void TessDeleteText(char const* text) {
    tesseract_library().delete_text(text);
}

void TessBaseAPIClear(TessBaseAPI* handle) {
    tesseract_library().clear(handle);
}
