// resource: resource categories and entries, their lookup and the resource
// file reader.  See resource.h for ownership and failure values.
#include "engine/core/resource.h"

#include <cstring>

#include "engine/core/doc.h"

namespace {

// fgets reads at most 1023 bytes, so a longer physical line comes back as several separate reads,
// and each is handled as its own line.
constexpr int kLineBuffer = 1024;

// res_add drops any category not named here, without reporting it.
const char* const kCategories[] = {"FontAFM", "FontPFM", "FontOutline", "Encoding"};

bool accepted_category(const char* name) {
    for (const char* c : kCategories)
        if (std::strcmp(c, name) == 0) return true;
    return false;
}

char* copy_text(DocContext* ctx, const char* text, size_t n) {
    auto* p = static_cast<char*>(doc_malloc(ctx, n + 1));
    if (!p) return nullptr;
    std::memcpy(p, text, n);
    p[n] = 0;
    return p;
}

// Adds the entry of one "name=value" or "name==value" line; the separator is
// the first "=" that is not the first character and not preceded by "\".
void add_entry_line(DocContext* ctx, const char* category, const char* line, const char* folder) {
    // The scan starts at line + 1, so a leading "=" is never the separator, and the *line test
    // keeps an empty line from being read past its NUL. For example, "a\=b=c" gives the name
    // "a\=b" (the backslash is kept) and the value "c".
    const char* eq = nullptr;
    for (const char* p = line + 1; *line && *p; ++p) {
        if (*p == '=' && p[-1] != '\\') {
            eq = p;
            break;
        }
    }
    if (!eq) return;
    char* name = copy_text(ctx, line, static_cast<size_t>(eq - line));
    if (!name) return;
    // With "==" the value is added as written and no folder is applied; with a single "=" the
    // folder is put in front of it.
    if (eq[1] == '=')
        res_add(ctx, category, name, eq + 2, nullptr);
    else
        res_add(ctx, category, name, eq + 1, folder);
    doc_free(ctx, name);
}

// Physical line without its comment and trailing white space; false at the end.
bool read_stripped(FILE* f, char* buf) {
    // The newline that fgets keeps is removed by res_strip_comment along with any other trailing
    // white space.
    if (!std::fgets(buf, kLineBuffer, f)) return false;
    res_strip_comment(buf);
    return true;
}

}  // namespace

void res_add(DocContext* ctx, const char* category, const char* name, const char* value,
             const char* folder) {
    if (!doc_valid(ctx) || !category || !name || !value) return;
    if (!accepted_category(category)) return;
    ResourceCategory* cat = ctx->resources;
    ResourceCategory* last = nullptr;
    // Categories form a list in the order they were first added, so each name appears only once
    // and a new one goes at the tail.
    for (; cat; last = cat, cat = cat->next)
        if (std::strcmp(cat->name, category) == 0) break;
    if (!cat) {
        cat = static_cast<ResourceCategory*>(doc_malloc(ctx, sizeof(ResourceCategory)));
        if (!cat) return;
        cat->name = copy_text(ctx, category, std::strlen(category));
        cat->entries = nullptr;
        cat->next = nullptr;
        if (!cat->name) {
            doc_free(ctx, cat);
            return;
        }
        if (last)
            last->next = cat;
        else
            ctx->resources = cat;
    }
    // The first character of a folder is skipped (the "/" of a folder line), and then a leading
    // "./" is dropped. For example, folder "/./fonts" with value "a.afm" gives "fonts/a.afm". When
    // there is no folder, only the value loses a leading "./".
    const char* dir = "";
    if (!folder) {
        if (value[0] == '.' && value[1] == '/') value += 2;
    } else {
        dir = folder[0] ? folder + 1 : folder;
        if (dir[0] == '.' && dir[1] == '/') dir += 2;
    }
    size_t dl = std::strlen(dir), vl = std::strlen(value);
    auto* e = static_cast<ResourceEntry*>(doc_malloc(ctx, sizeof(ResourceEntry)));
    if (!e) return;
    e->next = nullptr;
    e->name = copy_text(ctx, name, std::strlen(name));
    // The size always includes a byte for the joining "/", even when dir is empty and no "/" is
    // written.
    e->value = static_cast<char*>(doc_malloc(ctx, dl + 1 + vl + 1));
    if (!e->name || !e->value) {
        doc_free(ctx, e->name);
        doc_free(ctx, e->value);
        doc_free(ctx, e);
        return;
    }
    char* w = e->value;
    if (dl) {
        std::memcpy(w, dir, dl);
        w += dl;
        *w++ = '/';
    }
    std::memcpy(w, value, vl);
    w[vl] = 0;
    // Entries are appended at the tail, so when a name is added twice res_find returns the value
    // added first.
    ResourceEntry** tail = &cat->entries;
    while (*tail) tail = &(*tail)->next;
    *tail = e;
}

const char* res_find(DocContext* ctx, const char* category, const char* name, int may_read) {
    if (!doc_valid(ctx) || !category || !name) return nullptr;
    // A lookup that may read loads the file as soon as nothing has been registered yet.
    if (may_read && !ctx->resources && !ctx->resource_file_read) res_load_file(ctx);
    // Pass 0 searches what is already held. If the name is missing and the file is still unread,
    // the file is loaded and pass 1 searches again. Once the file has been read, a miss returns
    // null.
    for (int pass = 0; pass < 2; ++pass) {
        for (ResourceCategory* c = ctx->resources; c; c = c->next) {
            if (std::strcmp(c->name, category) != 0) continue;
            for (ResourceEntry* e = c->entries; e; e = e->next)
                if (std::strcmp(e->name, name) == 0) return e->value;
            if (ctx->resource_file_read) break;
        }
        if (!may_read) return nullptr;
        if (ctx->resource_file_read) {
            // Debug flag 'F' turns a name still missing after the file was read into an internal
            // error.
            if (ctx->debug[static_cast<unsigned char>('F')]) doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
            return nullptr;
        }
        res_load_file(ctx);
    }
    return nullptr;
}

void res_strip_comment(char* line) {
    if (!line) return;
    for (char* p = line; *p; ++p) {
        // A comment starts at the first "%" that is not preceded by "\". The backslash itself
        // stays in the text.
        if (*p == '%' && (p == line || p[-1] != '\\')) {
            *p = 0;
            break;
        }
    }
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = 0;
}

char* res_read_line(DocContext* ctx, FILE* file) {
    if (!doc_valid(ctx) || !file) return nullptr;
    char buf[kLineBuffer];
    // Lines that are empty after stripping are skipped. Null is returned at the end of the file.
    do {
        if (!read_stripped(file, buf)) return nullptr;
    } while (!buf[0]);
    size_t len = std::strlen(buf);
    char* line = copy_text(ctx, buf, len);
    if (!line) return nullptr;
    // A trailing "\" joins the next physical line; an empty one ends the
    // continuation, and so does the end of the file.
    while (len > 0 && line[len - 1] == '\\') {
        // The "\" is removed before the next line is joined. An empty line stops the continuation
        // and is consumed. If realloc fails, the text joined so far is returned.
        line[--len] = 0;
        if (!read_stripped(file, buf) || !buf[0]) break;
        size_t add = std::strlen(buf);
        auto* grown = static_cast<char*>(doc_realloc(ctx, line, len + add + 1));
        if (!grown) break;
        line = grown;
        std::memcpy(line + len, buf, add + 1);
        len += add;
    }
    return line;
}

void res_load_file(DocContext* ctx) {
    if (!doc_valid(ctx) || ctx->resource_file_read) return;
    // The flag is set before the open, so a missing or unopenable file is never tried again.
    ctx->resource_file_read = 1;
    if (!ctx->resource_file) return;
    FILE* f = std::fopen(ctx->resource_file, "r");
    if (!f) {
        if (ctx->debug[static_cast<unsigned char>('F')]) doc_raise_error(ctx, DOC_ERR_IO, "");
        return;
    }
    // Header: everything up to and including the first line beginning with ".".
    char buf[kLineBuffer];
    bool header_done = false;
    // When no line begins with ".", header_done stays false and no entries are read.
    while (std::fgets(buf, kLineBuffer, f)) {
        if (buf[0] == '.') {
            header_done = true;
            break;
        }
    }
    char* folder = nullptr;
    while (header_done) {
        char* line = res_read_line(ctx, f);
        if (!line) break;
        // A line beginning with "/" replaces the folder for the sections that follow it.
        if (line[0] == '/') {
            doc_free(ctx, folder);
            folder = line;
            continue;
        }
        // A section: the line names the category; entries follow up to a
        // line beginning with ".".
        char* category = line;
        bool ended = false;
        while (!ended) {
            char* entry = res_read_line(ctx, f);
            // The end of the file inside a section ends the whole read, but entries added before
            // it remain.
            if (!entry) {
                header_done = false;
                break;
            }
            if (entry[0] == '.') {
                ended = true;
            } else {
                // Without a folder line, ctx->resource_prefix is passed as the folder, so its
                // first character is skipped in the same way.
                add_entry_line(ctx, category, entry, folder ? folder : ctx->resource_prefix);
            }
            doc_free(ctx, entry);
        }
        doc_free(ctx, category);
    }
    doc_free(ctx, folder);
    std::fclose(f);
}

void res_cleanup(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    ResourceCategory* c = ctx->resources;
    while (c) {
        ResourceEntry* e = c->entries;
        while (e) {
            ResourceEntry* n = e->next;
            doc_free(ctx, e->name);
            doc_free(ctx, e->value);
            doc_free(ctx, e);
            e = n;
        }
        ResourceCategory* n = c->next;
        doc_free(ctx, c->name);
        doc_free(ctx, c);
        c = n;
    }
    // resource_file_read is left set, so res_find does not read the file again after a cleanup.
    ctx->resources = nullptr;
}
