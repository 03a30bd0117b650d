// info_fields: the document-information fields of a document record.  The
// operations are in info.h.
//
// Every text is owned by the document (copied with util_strdup, freed by
// info_cleanup) and is either plain 8-bit text or UTF-16BE beginning with the
// bytes FE FF and ending with two zero bytes.
#pragma once
#include <cstdint>

struct InfoKeyNode;

struct DocInfo {
    char* keywords;
    char* subject;
    char* title;
    char* creator;
    char* author;
    char* producer;            // null: the engine's default Producer is written
    InfoKeyNode* user_keys;    // newest first (Trapped set through info_set too)
    char* creation_date;       // copied from a source; null: the date of writing
    char* mod_date;            // read from a source by the desktop reader
    char* trapped;             // read from a source by the desktop reader
};
