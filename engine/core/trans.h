// trans: page transition style and display duration.
//
// Ownership: plain values in the document, nothing allocated.  Failure
// values: none; an empty name selects no transition and an unknown name
// leaves the setting as it was.
#pragma once
#include <string>
struct DocContext;

void trans_init(DocContext* ctx);
void trans_set(DocContext* ctx, const char* name);
void trans_set_duration(DocContext* ctx, float seconds);
// Appends the /Trans entry to the text of the page object being built.
void trans_write(DocContext* ctx, std::string& page_text);
