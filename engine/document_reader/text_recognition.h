#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "engine/document_reader/options.h"
#include "engine/document_reader/picture.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tamsel::document_reader {

// Tesseract's resolution for every picture it is given.
inline constexpr int recognition_resolution = 150;

// A recogniser with its languages loaded; one serves every page of a document. Ending it
// frees Tesseract's state.
class TextRecognizer {
  public:
    TextRecognizer(TextRecognizer&&) noexcept = default;
    TextRecognizer& operator=(TextRecognizer&&) noexcept = default;
    ~TextRecognizer();

  private:
    friend Result<TextRecognizer> create_text_recognizer(Options const& options);
    friend Result<std::string> recognize_picture(TextRecognizer& recognizer,
                                                 Picture const& picture);
    struct DeleteApi {
        void operator()(tesseract::TessBaseAPI* api) const;
    };
    explicit TextRecognizer(tesseract::TessBaseAPI* api) : m_api(api) {}
    std::unique_ptr<tesseract::TessBaseAPI, DeleteApi> m_api;
};

// Fails with "Text recognition is turned off for page pictures" when recognition is off, and
// with "Choose bundled text recognition languages" for a language list that is not made of
// the offered codes, before anything is loaded; "Could not load bundled text recognition data"
// when a language file is missing from the runtime folder.
Result<TextRecognizer> create_text_recognizer(Options const& options);

// The text Tesseract reads in the picture, as UTF-8, untrimmed. The recogniser stays usable,
// also after a failure.
Result<std::string> recognize_picture(TextRecognizer& recognizer, Picture const& picture);

}  // namespace tamsel::document_reader
