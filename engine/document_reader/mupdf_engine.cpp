// The reader's PDF engine: MuPDF behind the page-object calls of pdf_engine.h.
//
// MuPDF reports errors by longjmp out of fz_try blocks, so no C++ object with a destructor is
// created inside one, and the processor callbacks below keep only plain pointers.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <sys/stat.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/document_reader/pdf_access.h"
#include "engine/document_reader/runtime.h"

namespace tamsel::document_reader {
namespace {

// The handles of objects that are not forms; a form's handle is its own node number from 2 on.
constexpr PdfObject other_object = 0;
constexpr PdfObject image_object = 1;

// MuPDF writes its warnings and errors to standard error by default, which the host reads.
void keep_quiet(void*, char const*) {}

// A letter written from right to left (Hebrew, Arabic, Syriac, ...); their marks are not.
bool is_right_to_left_letter(char32_t c) {
    auto const direction = u_charDirection(static_cast<UChar32>(c));
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

// The direction a line is read in, which a drawing in visual order no longer shows:
// that of the script most of its letters are written in. The bidi library's own guess takes
// a Latin line ending in a Hebrew word for a Hebrew one and reverses the whole line.
UBiDiLevel paragraph_level(fz_stext_line const* line) {
    int right_to_left = 0;
    int left_to_right = 0;
    for (fz_stext_char const* ch = line->first_char; ch; ch = ch->next) {
        if (is_right_to_left_letter(static_cast<char32_t>(ch->c)))
            ++right_to_left;
        else if (u_charDirection(static_cast<UChar32>(ch->c)) == U_LEFT_TO_RIGHT)
            ++left_to_right;
    }
    return right_to_left > left_to_right ? 1 : 0;
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c >= 0x10000) {
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
        out += char16_t(c);
    }
}

// The inverse bidi algorithm brings a line drawn in visual order back into the order in
// which it is read.
std::u16string logical_order(std::u16string const& visual, UBiDiLevel paragraph_level) {
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(visual.size()), 0, &status);
    if (U_FAILURE(status))
        return visual;
    ubidi_setReorderingMode(bidi, UBIDI_REORDER_INVERSE_NUMBERS_AS_L);
    ubidi_setPara(bidi, reinterpret_cast<UChar const*>(visual.data()),
                  static_cast<int32_t>(visual.size()), paragraph_level, nullptr, &status);
    std::u16string logical(visual.size() * 2 + 8, u'\0');
    int32_t length = 0;
    if (U_SUCCESS(status))
        length = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(logical.data()),
                                      static_cast<int32_t>(logical.size()),
                                      UBIDI_KEEP_BASE_COMBINING, &status);
    ubidi_close(bidi);
    if (U_FAILURE(status))
        return visual;
    logical.resize(static_cast<std::size_t>(length));
    return logical;
}

bool is_mark(char32_t c) {
    return u_charDirection(static_cast<UChar32>(c)) == U_DIR_NON_SPACING_MARK;
}

// A character with the marks drawn on it, and where it stands along its line.
struct DrawnCharacter {
    float position;
    std::u16string text;
};

// The characters of a line with their marks. Writers that draw right-to-left text from the
// left put each mark before its letter, the bidi reversal of a shaped run; those that draw it
// from its first letter put it after. Which one a mark follows shows in where the letter after
// it stands from the letter before it.
std::vector<DrawnCharacter> drawn_characters(fz_stext_line const* line) {
    auto along = [line](fz_stext_char const* ch) {
        return ch->origin.x * line->dir.x + ch->origin.y * line->dir.y;
    };
    std::vector<DrawnCharacter> characters;
    std::u16string pending;  // marks that go with the next letter
    bool in_left_to_right = false;
    std::vector<DrawnCharacter> neutrals;  // after left-to-right text, until its next letter
    fz_stext_char const* previous = nullptr;
    for (fz_stext_char const* ch = line->first_char; ch; ch = ch->next) {
        auto const c = static_cast<char32_t>(ch->c);
        if (!is_mark(c)) {
            // Left-to-right text stays as MuPDF gives it, from its first letter to its last
            // before the next right-to-left letter: its accents may be drawn apart from their
            // letters. What stands between it and the right-to-left text is placed apart.
            bool const left_to_right = u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT;
            if (in_left_to_right && left_to_right) {
                for (auto const& between : neutrals)
                    characters.back().text += between.text;
                neutrals.clear();
                append_utf16(characters.back().text, c);
            } else if (in_left_to_right && !is_right_to_left_letter(c)) {
                neutrals.push_back({along(ch), {}});
                append_utf16(neutrals.back().text, c);
            } else {
                characters.insert(characters.end(), neutrals.begin(), neutrals.end());
                neutrals.clear();
                in_left_to_right = left_to_right;
                characters.push_back({along(ch), {}});
                append_utf16(characters.back().text, c);
                characters.back().text += pending;
                pending.clear();
            }
            previous = ch;
            continue;
        }
        fz_stext_char const* next = ch->next;
        while (next && is_mark(static_cast<char32_t>(next->c)))
            next = next->next;
        bool const before_its_letter =
            !previous || (next && along(next) > along(previous) &&
                          is_right_to_left_letter(static_cast<char32_t>(next->c)));
        if (before_its_letter)
            append_utf16(pending, c);
        else
            append_utf16((neutrals.empty() ? characters : neutrals).back().text, c);
    }
    characters.insert(characters.end(), neutrals.begin(), neutrals.end());
    if (!characters.empty())
        characters.back().text += pending;
    return characters;
}

// The text of a line in reading order. A line without right-to-left letters is read in the
// order its characters are drawn. Writers draw right-to-left text in several orders: letter
// by letter from the left, each word from its first letter leftwards but the words from the
// left, or a whole run from the right; MuPDF gives them in that order. The places of the
// characters hold in all of them, so such a line is put in visual order by those places and
// then read back with the inverse bidi algorithm.
std::u16string line_text(fz_stext_line const* line) {
    bool right_to_left = false;
    std::u16string drawn;
    for (fz_stext_char const* ch = line->first_char; ch; ch = ch->next) {
        right_to_left |= is_right_to_left_letter(static_cast<char32_t>(ch->c));
        append_utf16(drawn, static_cast<char32_t>(ch->c));
    }
    if (!right_to_left)
        return drawn;
    auto characters = drawn_characters(line);
    std::ranges::stable_sort(characters, {}, &DrawnCharacter::position);
    std::u16string visual;
    for (auto const& character : characters)
        visual += character.text;
    return logical_order(visual, paragraph_level(line));
}

class MupdfTextPage final : public PdfTextPage {
  public:
    // Without a text, the page could not be run within bounds: its count is refused.
    explicit MupdfTextPage(std::optional<std::u16string> text) : m_text(std::move(text)) {}
    std::int64_t char_count() override {
        return m_text ? static_cast<std::int64_t>(m_text->size()) : -1;
    }
    std::int64_t get_text(char16_t* buffer, std::int64_t count) override {
        std::int64_t const units = m_text ? std::min<std::int64_t>(count, m_text->size()) : 0;
        if (units > 0)
            std::copy_n(m_text->data(), units, buffer);
        buffer[units] = u'\0';
        return units + 1;
    }

  private:
    std::optional<std::u16string> m_text;
};

class MupdfPage;

// Collects the objects of one content stream: images, forms and everything else that paints.
struct ObjectCollector {
    pdf_processor super;
    MupdfPage* page;
    pdf_obj* resources;
    std::vector<PdfObject>* objects;
};

class MupdfPage final : public PdfPage {
  public:
    MupdfPage(fz_context* ctx, pdf_document* document, pdf_page* page)
        : m_ctx(ctx), m_document(document), m_page(page) {}
    ~MupdfPage() override {
        for (auto const& form : m_forms) {
            pdf_drop_obj(m_ctx, form.stream);
            pdf_drop_obj(m_ctx, form.resources);
        }
        fz_drop_page(m_ctx, &m_page->super);
    }

    std::unique_ptr<PdfTextPage> load_text() override;

    std::int64_t object_count() override {
        if (!m_page_objects) {
            m_page_objects.emplace();
            collect(pdf_page_contents(m_ctx, m_page), pdf_page_resources(m_ctx, m_page),
                    *m_page_objects);
        }
        return static_cast<std::int64_t>(m_page_objects->size());
    }
    PdfObject object(std::int64_t index) override { return m_page_objects->at(index); }
    int object_type(PdfObject object) override {
        return object == image_object   ? pdf_object_image
               : object == other_object ? 0
                                        : pdf_object_form;
    }
    std::int64_t form_object_count(PdfObject object) override {
        Form& form = m_forms.at(object - 2);
        if (!form.collected) {
            form.collected = true;
            collect(form.stream, form.resources, form.objects);
        }
        return static_cast<std::int64_t>(form.objects.size());
    }
    PdfObject form_object(PdfObject object, std::int64_t index) override {
        return m_forms.at(object - 2).objects.at(index);
    }
    float width() override { return page_size().first; }
    float height() override { return page_size().second; }
    bool render(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                std::uint32_t stride) override;

    // The handle of a form, the same for every use of one form object.
    PdfObject form_handle(pdf_obj* stream, pdf_obj* resources) {
        int const number = pdf_to_num(m_ctx, stream);
        if (auto known = m_form_numbers.find(number); number > 0 && known != m_form_numbers.end())
            return known->second;
        m_forms.push_back({pdf_keep_obj(m_ctx, stream), pdf_keep_obj(m_ctx, resources), false, {}});
        PdfObject const handle = m_forms.size() + 1;
        if (number > 0)
            m_form_numbers.emplace(number, handle);
        return handle;
    }

    // Whether running the page stays within bounds: forms nested no deeper than the reader
    // reads them, and no more objects drawn, forms expanded at every use, than the limit.
    // MuPDF expands each use of a form anew and recursively, so without this a page of forms
    // that each draw the next one twice takes exponential time, and a deep chain of forms
    // exhausts the stack.
    bool runs_within_bounds();

  private:
    struct Form {
        pdf_obj* stream;
        pdf_obj* resources;
        bool collected;
        std::vector<PdfObject> objects;
    };

    void collect(pdf_obj* contents, pdf_obj* resources, std::vector<PdfObject>& objects);
    // The objects drawn by a form at a depth, forms expanded, saturating past the limit; nothing
    // when a form lies deeper than the limit.
    std::optional<std::uint64_t> expanded_objects(PdfObject form, int depth);
    std::map<std::pair<PdfObject, int>, std::optional<std::uint64_t>> m_expanded;
    std::vector<bool> m_expanding;  // by form: being expanded now (a cycle, which MuPDF skips)
    std::pair<float, float> page_size();

    fz_context* m_ctx;
    pdf_document* m_document;
    pdf_page* m_page;
    std::optional<std::vector<PdfObject>> m_page_objects;
    std::deque<Form> m_forms;  // stable: a form grows the list while its objects are read
    std::map<int, PdfObject> m_form_numbers;
};

// A content stream with more objects than a form may hold stops being read here; the walk
// then refuses the form by its count.
constexpr std::size_t collect_limit = static_cast<std::size_t>(pdf_form_object_limit) + 1;

void add_object(fz_context* ctx, pdf_processor* processor, PdfObject object) {
    auto* collector = reinterpret_cast<ObjectCollector*>(processor);
    collector->objects->push_back(object);
    if (collector->objects->size() >= collect_limit)
        fz_throw(ctx, FZ_ERROR_GENERIC, "object limit");
}

void on_paint(fz_context* ctx, pdf_processor* processor) {
    add_object(ctx, processor, other_object);
}
void on_shading(fz_context* ctx, pdf_processor* processor, char const*, fz_shade*) {
    add_object(ctx, processor, other_object);
}
void on_show_text(fz_context* ctx, pdf_processor* processor, char*, size_t) {
    add_object(ctx, processor, other_object);
}
void on_show_text_array(fz_context* ctx, pdf_processor* processor, pdf_obj*) {
    add_object(ctx, processor, other_object);
}
void on_show_text_spaced(fz_context* ctx, pdf_processor* processor, float, float, char*, size_t) {
    add_object(ctx, processor, other_object);
}
void on_image(fz_context* ctx, pdf_processor* processor, char const*, fz_image*) {
    add_object(ctx, processor, image_object);
}
void on_inline_image(fz_context* ctx, pdf_processor* processor, fz_image*, char const*) {
    add_object(ctx, processor, image_object);
}
void on_form(fz_context* ctx, pdf_processor* processor, char const*, pdf_obj* form,
             pdf_obj* page_resources) {
    auto* collector = reinterpret_cast<ObjectCollector*>(processor);
    pdf_obj* resources = pdf_xobject_resources(ctx, form);
    if (!resources)
        resources = page_resources ? page_resources : collector->resources;
    add_object(ctx, processor, collector->page->form_handle(form, resources));
}

// Running a page draws at most this many objects, forms expanded at every use.
constexpr std::uint64_t expanded_object_limit = 4000000;

std::optional<std::uint64_t> MupdfPage::expanded_objects(PdfObject form, int depth) {
    if (auto known = m_expanded.find({form, depth}); known != m_expanded.end())
        return known->second;
    std::size_t const slot = form - 2;
    std::int64_t const count = form_object_count(form);
    if (depth > pdf_form_depth_limit && count > 0)
        return std::nullopt;
    if (m_expanding.size() <= slot)
        m_expanding.resize(slot + 1);
    m_expanding[slot] = true;
    std::uint64_t sum = static_cast<std::uint64_t>(count);
    bool bounded = true;
    for (std::int64_t index = 0; index < count && bounded; ++index) {
        PdfObject const inner = form_object(form, index);
        if (object_type(inner) != pdf_object_form ||
            (inner - 2 < m_expanding.size() && m_expanding[inner - 2]))
            continue;
        auto const expanded = expanded_objects(inner, depth + 1);
        bounded = expanded.has_value();
        if (bounded)
            sum = std::min(sum + *expanded, expanded_object_limit + 1);
    }
    std::optional<std::uint64_t> const total =
        bounded ? std::optional<std::uint64_t>(sum) : std::nullopt;
    m_expanding[slot] = false;
    m_expanded[{form, depth}] = total;
    return total;
}

bool MupdfPage::runs_within_bounds() {
    std::uint64_t total = static_cast<std::uint64_t>(object_count());
    for (std::int64_t index = 0; index < object_count() && total <= expanded_object_limit;
         ++index) {
        PdfObject const object = this->object(index);
        if (object_type(object) != pdf_object_form)
            continue;
        auto const expanded = expanded_objects(object, 1);
        if (!expanded)
            return false;
        total += *expanded;
    }
    return total <= expanded_object_limit;
}

void MupdfPage::collect(pdf_obj* contents, pdf_obj* resources, std::vector<PdfObject>& objects) {
    fz_context* ctx = m_ctx;
    pdf_processor* processor = nullptr;
    fz_var(processor);
    fz_try(ctx) {
        auto* collector =
            static_cast<ObjectCollector*>(pdf_new_processor(ctx, sizeof(ObjectCollector)));
        processor = &collector->super;
        collector->page = this;
        collector->resources = resources;
        collector->objects = &objects;
        processor->usage = "View";
        processor->op_S = processor->op_s = processor->op_F = processor->op_f = on_paint;
        processor->op_fstar = processor->op_B = processor->op_Bstar = on_paint;
        processor->op_b = processor->op_bstar = on_paint;
        processor->op_sh = on_shading;
        processor->op_Tj = on_show_text;
        processor->op_squote = on_show_text;
        processor->op_dquote = on_show_text_spaced;
        processor->op_TJ = on_show_text_array;
        processor->op_Do_image = on_image;
        processor->op_BI = on_inline_image;
        processor->op_Do_form = on_form;
        // The library takes the resources before the stream, whatever its header's names say.
        pdf_process_contents(ctx, processor, m_document, resources, contents, nullptr);
        pdf_close_processor(ctx, processor);
    }
    fz_always(ctx) {
        pdf_drop_processor(ctx, processor);
    }
    fz_catch(ctx) {
        // A damaged stream keeps the objects read before the damage, as a viewer shows them.
    }
}

std::pair<float, float> MupdfPage::page_size() {
    fz_context* ctx = m_ctx;
    float width = 0, height = 0;
    fz_var(width);
    fz_var(height);
    fz_try(ctx) {
        pdf_obj* media_box = pdf_dict_get_inheritable(ctx, m_page->obj, PDF_NAME(MediaBox));
        fz_rect box;
        if (pdf_is_array(ctx, media_box)) {
            box = pdf_to_rect(ctx, media_box);
            pdf_obj* crop_box = pdf_dict_get_inheritable(ctx, m_page->obj, PDF_NAME(CropBox));
            if (pdf_is_array(ctx, crop_box))
                box = fz_intersect_rect(box, pdf_to_rect(ctx, crop_box));
        } else {
            box = fz_bound_page(ctx, &m_page->super);
        }
        width = box.x1 - box.x0;
        height = box.y1 - box.y0;
        int const rotate =
            ((pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, m_page->obj, PDF_NAME(Rotate))) % 360) +
             360) %
            360;
        if (rotate == 90 || rotate == 270)
            std::swap(width, height);
    }
    fz_catch(ctx) {
        width = height = 0;
    }
    return {width, height};
}

bool MupdfPage::render(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint32_t stride) {
    if (!runs_within_bounds())
        return false;
    fz_context* ctx = m_ctx;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    bool made = false;
    fz_var(made);
    fz_try(ctx) {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), static_cast<int>(width),
                                         static_cast<int>(height), nullptr, 1,
                                         static_cast<int>(stride), pixels);
        made = true;
        fz_rect const bounds = fz_bound_page(ctx, &m_page->super);
        float const bound_width = bounds.x1 - bounds.x0;
        float const bound_height = bounds.y1 - bounds.y0;
        if (bound_width > 0 && bound_height > 0) {
            fz_matrix const transform =
                fz_concat(fz_translate(-bounds.x0, -bounds.y0),
                          fz_scale(static_cast<float>(width) / bound_width,
                                   static_cast<float>(height) / bound_height));
            device = fz_new_draw_device(ctx, transform, pixmap);
            fz_run_page_contents(ctx, &m_page->super, device, fz_identity, nullptr);
            fz_close_device(ctx, device);
        }
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) {
        // What was drawn before a damaged stream stays, as a viewer shows it.
    }
    return made;
}

std::unique_ptr<PdfTextPage> MupdfPage::load_text() {
    if (!runs_within_bounds())
        return std::make_unique<MupdfTextPage>(std::nullopt);
    fz_context* ctx = m_ctx;
    fz_stext_page* text_page = nullptr;
    fz_device* device = nullptr;
    fz_var(text_page);
    fz_var(device);
    bool loaded = false;
    fz_var(loaded);
    fz_try(ctx) {
        text_page = fz_new_stext_page(ctx, fz_bound_page(ctx, &m_page->super));
        fz_stext_options options{};
        device = fz_new_stext_device(ctx, text_page, &options);
        fz_run_page_contents(ctx, &m_page->super, device, fz_identity, nullptr);
        fz_close_device(ctx, device);
        loaded = true;
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
    }
    fz_catch(ctx) {
        // The text that was read before the damage is kept.
        loaded = text_page != nullptr;
    }
    if (!loaded)
        return nullptr;

    // Lines end in CR LF, as the page-object interface writes them; blocks are lines too.
    std::u16string text;
    bool first_line = true;
    for (fz_stext_block* block = text_page->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* stext_line = block->u.t.first_line; stext_line;
             stext_line = stext_line->next) {
            if (!first_line)
                text += u"\r\n";
            first_line = false;
            text += line_text(stext_line);
            if (text.size() > pdf_page_text_limit + 2)
                break;  // the count already refuses this page
        }
    }
    fz_drop_stext_page(ctx, text_page);
    return std::make_unique<MupdfTextPage>(std::move(text));
}

class MupdfEngine final : public PdfEngine {
  public:
    MupdfEngine(fz_context* ctx, pdf_document* document) : m_ctx(ctx), m_document(document) {}
    ~MupdfEngine() override {
        pdf_drop_document(m_ctx, m_document);
        fz_drop_context(m_ctx);
    }
    std::int64_t page_count() override {
        int count = 0;
        fz_var(count);
        fz_try(m_ctx) {
            count = pdf_count_pages(m_ctx, m_document);
        }
        fz_catch(m_ctx) {
            count = -1;
        }
        return count;
    }
    std::unique_ptr<PdfPage> load_page(std::uint32_t index) override {
        pdf_page* page = nullptr;
        fz_var(page);
        fz_try(m_ctx) {
            page = pdf_load_page(m_ctx, m_document, static_cast<int>(index));
        }
        fz_catch(m_ctx) {
            page = nullptr;
        }
        if (!page)
            return nullptr;
        return std::make_unique<MupdfPage>(m_ctx, m_document, page);
    }

  private:
    fz_context* m_ctx;
    pdf_document* m_document;
};

}  // namespace

Result<PdfDocument> open_pdf(std::filesystem::path const& path) {
    TRY(find_reader_runtime());
    std::string const& name = path.native();
    if (!is_valid_utf8(name))
        return failure("Document path is not Unicode");
    if (auto nul = name.find('\0'); nul != std::string::npos)
        return failure("nul byte found in provided data at position: " + std::to_string(nul));
    // MuPDF opens the file itself, and opening a FIFO for reading would block until a writer
    // comes: only regular files (and what is missing, which MuPDF then refuses) go on.
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return failure("Document is not a regular file");
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return failure("Invalid or password-protected document");
    fz_set_warning_callback(ctx, keep_quiet, nullptr);
    fz_set_error_callback(ctx, keep_quiet, nullptr);
    pdf_document* document = nullptr;
    fz_var(document);
    bool usable = false;
    fz_var(usable);
    fz_try(ctx) {
        document = pdf_open_document(ctx, name.c_str());
        usable = !pdf_needs_password(ctx, document);
    }
    fz_catch(ctx) {
        usable = false;
    }
    if (!usable) {
        pdf_drop_document(ctx, document);
        fz_drop_context(ctx);
        return failure("Invalid or password-protected document");
    }
    return PdfDocument(std::make_unique<MupdfEngine>(ctx, document));
}

}  // namespace tamsel::document_reader
