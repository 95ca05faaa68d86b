// Tesseract is loaded when the first page needs text recognition, not when the reader starts:
// the library and the forty libraries it brings (curl, libarchive, Kerberos, GnuTLS, ...)
// take longer to load than a page of text takes to read. The functions of Tesseract's C
// interface that the reader calls are defined here and forward to the library, which the
// first TessBaseAPICreate loads. When it cannot be loaded, TessBaseAPICreate answers null,
// which the recogniser reports as its own failure to start; the other functions are only
// reached with a handle that it gave.
#include <tesseract/capi.h>

#include "base/on_demand_library.h"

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

TesseractFunctions load() {
    TesseractFunctions functions;
    tamsel::OnDemandLibrary library(TAMSEL_TESSERACT_LIBRARY);
    library.find("TessBaseAPICreate", functions.create);
    library.find("TessBaseAPIDelete", functions.destroy);
    library.find("TessBaseAPISetVariable", functions.set_variable);
    library.find("TessBaseAPIInit3", functions.init);
    library.find("TessBaseAPIGetLoadedLanguagesAsVector", functions.loaded_languages);
    library.find("TessDeleteTextArray", functions.delete_text_array);
    library.find("TessBaseAPISetImage", functions.set_image);
    library.find("TessBaseAPISetSourceResolution", functions.set_source_resolution);
    library.find("TessBaseAPIGetUTF8Text", functions.utf8_text);
    library.find("TessDeleteText", functions.delete_text);
    library.find("TessBaseAPIClear", functions.clear);
    functions.loaded = library.loaded();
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
