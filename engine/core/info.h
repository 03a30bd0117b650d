// info: document information (Title, Subject, Author, Keywords, Creator,
// Producer, dates, user keys) and its dictionary object.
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
