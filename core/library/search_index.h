// Upkeep of the search index: one search document per workspace and per resource, made of a row
// of search_documents and one row under the same rowid in each of the full-text tables
// search_tri (trigrams of "name LF location"), search_short (the short-token list) and
// search_names (trigrams of the name alone).
//
// Every operation runs on the caller's connection inside the caller's write transaction: it
// takes no lock, begins no transaction and never commits or rolls back, so the index write
// commits or fails together with the change that called it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// Inserts or refreshes the search document of one entity. `kind` is "file", "web" or
// "workspace"; `location` is a file's full path, a link's address, or empty for a workspace;
// `modified_at` is none for a workspace. An unchanged document costs one read and no write; a
// changed time alone costs one single-column update.
Status index_entity(Connection& connection, std::string_view entity_id, std::string_view kind,
                    std::string_view name, std::string_view location,
                    std::optional<double> modified_at);

// The values an entity's search document is to hold, as index_entity takes them.
struct DocumentValues {
    std::string entity_id;
    std::string kind;
    std::string name;
    std::string location;
    std::optional<double> modified_at;
};

// index_entity for each entity in turn, with the full-text rows of them all written last, after
// every document row. Gives the ids whose document changed.
Result<std::vector<std::string>> index_entities(Connection& connection,
                                                const std::vector<DocumentValues>& entities);

// Brings the documents of the listed resources and workspaces (each id once) in line with their
// rows, as index_entity does with the values of the row; an entity whose row is gone loses its
// document (a resource id never one of a workspace, nor the reverse). The full-text rows are
// written last, after every document row. Gives the ids whose document changed.
Result<std::vector<std::string>> refresh_search_documents(
    Connection& connection, const std::vector<std::string>& resource_ids,
    const std::vector<std::string>& workspace_ids);

// Removes the search document of one entity; an entity without one succeeds unchanged.
Status unindex_entity(Connection& connection, std::string_view entity_id);

// Makes the index describe exactly every resource (whatever its status or access) and every
// workspace, as emptying it and indexing each of them in turn does: the documents of entities that
// are gone go, every document is brought in line with its entity's row (one already in line keeps
// its rowid, a new one takes the next), and the full-text tables are made again, as they are
// defined in the library, from the documents in one pass. The first failure ends it.
Status rebuild_search_index(Connection& connection);

// The short-token list of a document: every run of one and of two consecutive characters of
// `name` and of `location` (never across the two), each as "g<width>" followed by "x<hex code
// point>" per character, distinct, in ascending byte order, joined by single spaces. Both texts
// must already be in NFC.
std::string short_tokens(std::string_view name, std::string_view location);

// The short token of one run of characters: "g", the run's length in decimal, then "x" and the
// code point in lower-case hexadecimal (no leading zeros) for each character.
std::string short_token(std::u32string_view run);

}  // namespace ferncrest::core
