// Placeholder until page transitions land.
#include "engine/core/trans.h"
#include "engine/core/doc.h"

void trans_init(DocContext*) {}
void trans_set(DocContext*, const char*) {}
void trans_set_duration(DocContext*, float) {}
void trans_write(DocContext*, std::string&) {}
