/*
 * Turns a page picture into text with Tesseract in two steps: create_text_recognizer checks the
 * options, finds the language data and loads it, and recognize_picture then runs on the engine it
 * returns. The engine lives in the TextRecognizer and carries state between calls, so each picture
 * is set, read and cleared before the next. Loading counts as failed unless every requested
 * language is present, even when Tesseract itself reports success.
 */
#include "engine/document_reader/text_recognition.h"

#include <tesseract/capi.h>

#include <cstdlib>

#include "base/text.h"
#include "engine/document_reader/runtime.h"

namespace tamsel::document_reader {
namespace {

// Tesseract carries on without a language whose file is missing, as long as another one loads.
bool loaded_every_language(tesseract::TessBaseAPI* api, std::string_view languages) {
    char** loaded = TessBaseAPIGetLoadedLanguagesAsVector(api);
    if (!loaded)
        return false;
    bool all = true;
    // Walks the list piece by piece: "eng+deu" gives "eng" with the plus at 3, then "deu" from 4
    // to the end. The first piece that is not loaded ends the walk.
    std::size_t start = 0;
    while (all) {
        auto const plus = languages.find('+', start);
        auto const piece =
            languages.substr(start, plus == std::string_view::npos ? plus : plus - start);
        bool found = false;
        for (char** name = loaded; *name && !found; ++name)
            found = piece == *name;
        all = found;
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    TessDeleteTextArray(loaded);
    return all;
}

// Both strings reach Tesseract through c_str(), where a nul byte would silently cut the path or
// the language list short.
Result<void> refuse_nul(std::string const& text) {
    if (auto nul = text.find('\0'); nul != std::string::npos)
        return failure("nul byte found in provided data at position: " + std::to_string(nul));
    return {};
}

}  // namespace

void TextRecognizer::DeleteApi::operator()(TessBaseAPI* api) const {
    TessBaseAPIDelete(api);
}

TextRecognizer::~TextRecognizer() = default;

Result<TextRecognizer> create_text_recognizer(Options const& options) {
    if (!options.recognition)
        return failure("Text recognition is turned off for page pictures");
    if (!are_recognition_languages(options.languages))
        return failure("Choose bundled text recognition languages");
    auto const runtime = TRY(find_reader_runtime());
    // One page at a time on one thread: Tesseract's OpenMP threads only add overhead here.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    TessBaseAPI* api = TessBaseAPICreate();
    if (!api)
        return failure("Could not create text recognizer");
    // Takes ownership at once, so that each failure return below also frees the engine.
    TextRecognizer recognizer(api);
    std::string const data_path = (runtime / "tessdata").native();
    if (!is_valid_utf8(data_path))
        return failure("Language path is not Unicode");
    TRY(refuse_nul(data_path));
    TRY(refuse_nul(options.languages));
    // Tesseract's own messages would land on standard error, which the host reads.
    TessBaseAPISetVariable(api, "debug_file", "/dev/null");
    if (TessBaseAPIInit3(api, data_path.c_str(), options.languages.c_str()) != 0 ||
        !loaded_every_language(api, options.languages))
        return failure("Could not load bundled text recognition data");
    return recognizer;
}

Result<std::string> recognize_picture(TextRecognizer& recognizer, Picture const& picture) {
    if (picture.width == 0 || picture.height == 0 || picture.width > picture_side_limit ||
        picture.height > picture_side_limit)
        return failure("Picture dimensions exceed the reading limit");
    auto const rgb = to_rgb8(picture);
    TessBaseAPI* api = recognizer.m_api.get();
    // Three bytes a pixel and rows without padding: a picture 100 wide has rows of 300 bytes.
    TessBaseAPISetImage(api, rgb.data(), static_cast<int>(picture.width),
                        static_cast<int>(picture.height), 3, static_cast<int>(picture.width) * 3);
    // Has to follow SetImage, as the resolution belongs to the image just set.
    TessBaseAPISetSourceResolution(api, recognition_resolution);
    char* text = TessBaseAPIGetUTF8Text(api);
    if (!text) {
        // Drops the picture and its results on this path too, so that the next page starts from an
        // empty engine.
        TessBaseAPIClear(api);
        return failure("Text recognition failed");
    }
    std::string result = to_valid_utf8(text);
    TessDeleteText(text);
    TessBaseAPIClear(api);
    return result;
}

}  // namespace tamsel::document_reader
