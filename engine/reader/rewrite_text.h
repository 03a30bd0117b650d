// rewrite_text: the raw-text edits of a page written again by an overlay:
// /Contents with the overlay's streams, /Annots with the new annotations,
// the resources the new content uses merged into the page's resources.  Not
// part of the reader's interface.
//
// Texts are std::string (they grow as needed); every position comes from the
// engine's lexer (engine/core/lex.h), never from a plain search.  Source
// objects that a merge changes are written again at the end of the output
// and recorded as rewritten (reader_record_object, mode 1).
// Failure values: false when the text holds no complete dictionary where one
// is needed; the text is then unchanged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DocContext;

namespace rewrite_text {

// Position of the "<<" of the object's (or dictionary text's) outer
// dictionary, or std::string::npos.
size_t outer_dict(const std::string& s);
// The whole text of a source object (also one written again by this
// update); empty when it cannot be read.
std::string fetch_object(DocContext* ctx, int64_t number);
// Writes an object text ("N G obj" ... "endobj") at the end of the output
// and records it as the current version of its object.  False when the text
// has no object header.
bool write_object_again(DocContext* ctx, const std::string& text);

// /Contents becomes an array holding `before` references, the page's own
// contents, then `after` references ("N 0 R" texts).
bool put_contents(DocContext* ctx, std::string& page, const std::vector<std::string>& before,
                  const std::vector<std::string>& after);
// Adds the elements of an "/Annots[...]" text to the page's /Annots.
bool put_annots(DocContext* ctx, std::string& page, const std::string& keys);
// One resource category the new content uses: its key ("/Font") and the
// entries of its dictionary ("/Fabc1 12 0 R ...").
struct ResourceEntries {
    std::string key;
    std::string entries;
};
// Splits the text the page-resource writers produced ("/Key << ... >> ...").
std::vector<ResourceEntries> split_resource_text(const std::string& text);
// Merges the ProcSet names and the entries into the resources dictionary
// text (a dictionary, or an object text holding one).
bool merge_resources(DocContext* ctx, std::string& resources, const std::vector<ResourceEntries>& add);

}  // namespace rewrite_text
