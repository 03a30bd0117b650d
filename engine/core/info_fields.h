// info_fields: the document-information fields of a document record.  The
// operations are in info.h.
#pragma once
#include <cstdint>

struct InfoKeyNode;

struct DocInfo {
    char* keywords;
    char* subject;
    char* title;
    char* creator;
    char* author;
    char* producer;
    InfoKeyNode* user_keys;    // newest first
};
