// info: document information (Title, Subject, Author, Keywords, Creator,
// Producer, dates, user keys) and its dictionary object.
//
// Ownership: every text set is copied into the document (plain 8-bit text,
// or UTF-16BE with its FE FF mark and two closing zero bytes) and freed by
// info_cleanup when the document is cleaned up.  Failure values: none; an
// empty key or value, or a key the engine writes itself (Producer,
// CreationDate, ModDate), is ignored (a bad value is raised as an error that
// is not reported); nothing written is ever malformed.
#pragma once
struct DocContext;

struct InfoKeyNode {
    char* key;
    char* value;
    InfoKeyNode* next;
};

void info_init(DocContext* ctx);
void info_set(DocContext* ctx, const char* key, const char* value);
void info_write(DocContext* ctx);
void info_write_update(DocContext* ctx);
void info_write_date(DocContext* ctx, const char* date, int which);
void info_cleanup(DocContext* ctx);
