// resource: resource entries (name -> file path) in the categories "FontAFM",
// "FontPFM", "FontOutline" and "Encoding", their lookup, and the reader of the
// resource file named by the "resourcefile" parameter.
//
// Ownership: categories, entries and their texts are allocated through the
// document's allocator and freed by res_cleanup (run when the document is
// deleted); res_read_line returns a text the caller frees with doc_free.
// Failure values: res_find returns null when nothing matches; an unreadable
// file adds nothing.
#pragma once
#include <cstdio>

struct DocContext;

struct ResourceEntry {
    char* name;
    char* value;
    ResourceEntry* next;
};

struct ResourceCategory {
    char* name;
    ResourceEntry* entries;    // in order of addition
    ResourceCategory* next;    // in order of creation
};

// Adds an entry; folder (or null) carries one leading character that is not
// part of the folder.  Categories other than the four accepted ones add nothing.
void res_add(DocContext* ctx, const char* category, const char* name, const char* value,
             const char* folder);
// Value of the first entry of that name, or null.  may_read allows reading
// the resource file when it was not read yet.
const char* res_find(DocContext* ctx, const char* category, const char* name, int may_read);
// Reads the resource file (at most once per document).
void res_load_file(DocContext* ctx);
// One logical line (comments stripped, continuations joined, empty lines
// skipped) as a new text, or null at the end of the file.
char* res_read_line(DocContext* ctx, FILE* file);
// Cuts the line at its comment and trailing white space, in place.
void res_strip_comment(char* line);
void res_cleanup(DocContext* ctx);
