/*
 * Writes a detached catalogue out as one JSON object holding three arrays: built-in books,
 * installed modules and refused paths. Inner values are finished first and then moved into their
 * parent. The order of the assignments is the order of the members in the output, so rearranging
 * them changes the reply.
 */
#include "engine/library/module_catalog.h"

namespace tamsel {

// A new field belongs at the place of its column, because the members appear in the order they are
// assigned here.
json::Ordered metadata_to_json(ModuleMetadata const& metadata) {
    json::Ordered object = json::Ordered::object();
    object["id"] = metadata.id;
    object["kind"] = metadata.kind;
    object["title"] = metadata.title;
    object["short_name"] = metadata.short_name;
    object["language"] = metadata.language;
    object["direction"] = metadata.direction;
    object["versification"] = metadata.versification;
    object["licence"] = metadata.licence;
    object["source"] = metadata.source;
    object["content_version"] = metadata.content_version;
    object["imported_at"] = metadata.imported_at;
    object["importer_version"] = metadata.importer_version;
    object["machine_read"] = metadata.machine_read;
    return object;
}

json::Ordered ModuleCatalog::to_json() const {
    // Made an array explicitly, as are the other lists, so that a catalogue with no entries gives
    // [].
    json::Ordered built_in_array = json::Ordered::array();
    for (auto const& book : built_in) {
        json::Ordered object = json::Ordered::object();
        object["id"] = book.id;
        object["title"] = book.title;
        object["hidden"] = book.hidden;
        object["source"] = book.source;
        object["licence"] = book.licence;
        built_in_array.push_back(std::move(object));
    }

    json::Ordered modules_array = json::Ordered::array();
    for (auto const& module : modules) {
        // Each module needs a fresh array, since the previous one has been moved into its object;
        // a module without books lists [].
        json::Ordered books = json::Ordered::array();
        for (auto const& book : module.books) {
            json::Ordered object = json::Ordered::object();
            object["code"] = book.code;
            object["name"] = book.name;
            object["chapters"] = book.chapters;
            books.push_back(std::move(object));
        }
        json::Ordered object = json::Ordered::object();
        object["key"] = module.key;
        object["metadata"] = metadata_to_json(module.metadata);
        object["books"] = std::move(books);
        modules_array.push_back(std::move(object));
    }

    json::Ordered refused_array = json::Ordered::array();
    for (auto const& entry : refused) {
        json::Ordered object = json::Ordered::object();
        object["path"] = entry.path;
        object["message"] = entry.message;
        refused_array.push_back(std::move(object));
    }

    // The three arrays are moved in and must not be used after this point.
    json::Ordered object = json::Ordered::object();
    object["built_in"] = std::move(built_in_array);
    object["modules"] = std::move(modules_array);
    object["refused"] = std::move(refused_array);
    return object;
}

}  // namespace tamsel
