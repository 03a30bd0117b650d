#include "engine/filelayer/lexer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/lex.h"
#include "engine/core/lex_class.h"
#include "engine/filelayer/xref.h"

namespace {

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Lexer::Lexer(XRef* xrefA, Stream* str) : xref(xrefA) {
    curStr.initStream(str);
    str->reset();
    fileObjects = xref && str->getKind() == strFile;
}

Lexer::~Lexer() {
    if (curStr.isStream()) curStr.getStream()->close();
}

bool Lexer::isSpace(int c) { return c >= 0 && c <= 0xff && lex_is_white(static_cast<unsigned char>(c)); }

bool Lexer::isMalformedNumber(const Object& o) {
    if (!o.isCmd()) return false;
    const char c = o.getCmd()[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

void Lexer::skipToNextLine() {
    for (;;) {
        int c = getChar();
        if (c == -1 || c == '\n') return;
        if (c == '\r') {
            if (lookChar() == '\n') getChar();
            return;
        }
    }
}

Object* Lexer::getObj(Object* obj) {
    if (ended) return obj->initEOF();
    int c;
    // White space and comments.
    for (;;) {
        c = getChar();
        if (c == -1) return obj->initEOF();
        if (c == '%') {
            for (;;) {
                c = lookChar();
                if (c == -1 || c == '\r' || c == '\n') break;
                getChar();
            }
            continue;
        }
        if (!isSpace(c)) break;
    }

    switch (c) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case '+': case '-': case '.':
        return getNumber(c, obj);
    case '(':
        return getLiteralString(obj);
    case '/':
        return getNameToken(obj);
    case '[':
        return obj->initCmd("[");
    case ']':
        return obj->initCmd("]");
    case '{':
        return obj->initCmd("{");
    case '}':
        return obj->initCmd("}");
    case '<':
        if (lookChar() == '<') {
            getChar();
            return obj->initCmd("<<");
        }
        return getHexString(obj);
    case '>':
        if (lookChar() == '>') {
            getChar();
            return obj->initCmd(">>");
        }
        return obj->initError();
    case ')':
        return obj->initError();
    default:
        break;
    }

    // A keyword (command): regular characters up to the next white space or
    // delimiter.
    std::string tok(1, static_cast<char>(c));
    bool cut = false;
    for (;;) {
        c = lookChar();
        if (c == -1 || !lex_is_regular(static_cast<unsigned char>(c))) break;
        getChar();
        if (static_cast<int>(tok.size()) < kMaxTokenLength) {
            tok.push_back(static_cast<char>(c));
        } else {
            cut = true;
        }
    }
    if (cut) return obj->initError();
    if (tok == "true") return obj->initBool(true);
    if (tok == "false") return obj->initBool(false);
    if (tok == "null") return obj->initNull();
    return obj->initCmd(tok.c_str());
}

Object* Lexer::getNumber(int c, Object* obj) {
    // A token that begins like a number runs, as every token does, to the
    // next white space or delimiter.  It is a number only when it is one
    // sign at most, digits with at most one decimal point, and at least one
    // digit; anything else (".x", "4.0.0", "--400", "-", "1e5", "0x1F",
    // "0R") does not read as a number and is never made into one, nor split
    // into a number and what follows: it is one command holding the text
    // as written, which the parser and page import take for damage.
    //
    // A real is read from the text of its digits with correct rounding
    // (locale-independent), so that "0.75" is exactly the double nearest to
    // 0.75 and a copy writes it back as it stood.  A token of up to
    // kMaxTokenLength characters is converted as written.  Of a longer one
    // only significant digits are kept (leading zeros only place the point,
    // counted in the scale), and at most kMaxDigits of them: more never
    // decide which double is nearest, except that a dropped non-zero digit
    // lifts a value written as exactly halfway between two doubles off the
    // tie.  Such a tail is kept as one sticky '1' after the kept digits,
    // which rounds as the whole tail does: it lies strictly between the kept
    // digits and their next step in the last place, as the true value does,
    // and with this many digits no halfway point lies there.
    constexpr size_t kMaxDigits = 800;
    // The scale stops moving here: a number whose first significant digit
    // stands this far from the point is zero, or too large, either way.
    constexpr int kMaxScale = 2000;
    bool neg = false;
    bool real = false;
    bool overflow = false;
    bool wellFormed = true;
    bool sawDigit = false;
    bool sticky = false;
    int ival = 0;
    // Fixed buffers on the stack: numbers are the most frequent token, and
    // growing two strings for each of them costs more than reading it.
    char digits[kMaxDigits + 1];  // the significant digits kept, and room for the sticky one
    size_t digitsLen = 0;
    int scale = 0;                // the value is digits x 10^scale
    char written[kMaxTokenLength + 1];  // the token as written, for a malformed one
    size_t writtenLen = 0;
    written[writtenLen++] = static_cast<char>(c);
    bool writtenCut = false;
    auto digit = [&](int d) {
        sawDigit = true;
        if (!real) {
            if (!overflow && ival > (0x7fffffff - (d - '0')) / 10) overflow = true;
            if (!overflow) ival = ival * 10 + (d - '0');
        }
        if (digitsLen == 0 && d == '0') {
            // A leading zero: after the point it moves the first digit down.
            if (real && scale > -kMaxScale) --scale;
            return;
        }
        if (digitsLen < kMaxDigits) {
            digits[digitsLen++] = static_cast<char>(d);
            if (real) --scale;
            return;
        }
        // Dropped: an integer digit scales what was kept by ten.
        if (!real && scale < kMaxScale) ++scale;
        if (d != '0') sticky = true;
    };
    if (c == '-' || c == '+') {
        neg = c == '-';
    } else if (c == '.') {
        real = true;
    } else {
        digit(c);
    }
    for (;;) {
        c = lookChar();
        if (c == -1 || !lex_is_regular(static_cast<unsigned char>(c))) break;
        getChar();
        if (writtenLen < static_cast<size_t>(kMaxTokenLength)) {
            written[writtenLen++] = static_cast<char>(c);
        } else {
            writtenCut = true;
        }
        if (!wellFormed) continue;
        if (c >= '0' && c <= '9') {
            digit(c);
        } else if (c == '.' && !real) {
            real = true;
        } else {
            wellFormed = false;
        }
    }
    if (!wellFormed || !sawDigit) {
        if (writtenCut) return obj->initError();
        written[writtenLen] = '\0';
        return obj->initCmd(written);
    }
    if (!real && !overflow) return obj->initInt(neg ? -ival : ival);
    double xf = 0;
    if (!writtenCut) {
        const size_t sign = written[0] == '-' || written[0] == '+' ? 1 : 0;
        xf = lex_decimal_value(written + sign, writtenLen - sign);
    } else {
        if (sticky) {
            digits[digitsLen++] = '1';
            --scale;
        }
        xf = lex_scaled_decimal_value(digits, digitsLen, scale);
    }
    return obj->initReal(neg ? -xf : xf, !real);
}

Object* Lexer::getLiteralString(Object* obj) {
    std::string s;
    int depth = 1;
    for (;;) {
        int c = getChar();
        if (c == -1) {
            // Unterminated: what was read is the string.
            unclosed = xref != nullptr;
            break;
        }
        if (c == '(') {
            ++depth;
            s.push_back('(');
        } else if (c == ')') {
            if (--depth == 0) break;
            s.push_back(')');
        } else if (c == '\r' || c == '\n') {
            // An end of line (CR, LF or CR LF) inside a string is one LF.
            if (c == '\r' && lookChar() == '\n') getChar();
            s.push_back('\n');
            const int d = lookChar();
            if (fileObjects && d >= '0' && d <= '9' && lineBeginsObject()) {
                // Still open where the next object begins: the string does
                // not close inside its own, and takes in nothing of that one.
                unclosed = true;
                ended = true;
                break;
            }
        } else if (c == '\\') {
            c = getChar();
            switch (c) {
            case 'n': s.push_back('\n'); break;
            case 'r': s.push_back('\r'); break;
            case 't': s.push_back('\t'); break;
            case 'b': s.push_back('\b'); break;
            case 'f': s.push_back('\f'); break;
            case '\r':  // line continuation
                if (lookChar() == '\n') getChar();
                break;
            case '\n': break;
            case -1: break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                int v = c - '0';
                for (int i = 0; i < 2; ++i) {
                    int d = lookChar();
                    if (d < '0' || d > '7') break;
                    getChar();
                    v = v * 8 + (d - '0');
                }
                s.push_back(static_cast<char>(v & 0xff));
                break;
            }
            default:  // \\, \(, \) and any other escaped byte stand for themselves
                s.push_back(static_cast<char>(c));
                break;
            }
            if (c == -1) break;
        } else {
            s.push_back(static_cast<char>(c));
        }
    }
    return obj->initString(new GString(std::move(s)));
}

bool Lexer::lineBeginsObject() {
    Stream* str = getStream();
    if (!str || str->getKind() != strFile) return false;
    auto* file = static_cast<FileStream*>(str);
    const GFileOffset pos = str->getPos();
    // The header at pos, and the bytes before it back to where a row that
    // leads to it may point (white space before a header is read past).
    constexpr GFileOffset kLead = 64;
    const GFileOffset from = pos > kLead ? pos - kLead : 0;
    unsigned char bytes[kLead + 96];
    const size_t n = file->readAt(from, bytes, sizeof bytes);
    const size_t at = static_cast<size_t>(pos - from);
    const char* b = reinterpret_cast<const char*>(bytes);
    int64_t num = 0;
    if (n <= at || !lex_read_header(b, n, at, &num, nullptr, nullptr)) return false;
    if (num < 1 || num >= xref->getSize()) return false;
    const XRefEntry* e = xref->getEntry(static_cast<int>(num));
    if (e->type != xrefEntryUncompressed || e->offset == XRefEntry::kUnset) return false;
    const GFileOffset row = xref->getStart() + e->offset;
    if (row == pos) return true;
    if (row < from || row > pos) return false;
    for (size_t k = static_cast<size_t>(row - from); k < at; ++k) {
        if (!lex_is_white(bytes[k])) return false;
    }
    return true;
}

Object* Lexer::getHexString(Object* obj) {
    std::string s;
    int hi = -1;
    for (;;) {
        int c = getChar();
        if (c == -1 || c == '>') break;
        int v = hex_value(c);
        if (v < 0) {
            if (isSpace(c)) continue;
            // Not a hex digit: the string is malformed.
            return obj->initError();
        }
        if (hi < 0) {
            hi = v;
        } else {
            s.push_back(static_cast<char>((hi << 4) | v));
            hi = -1;
        }
    }
    if (hi >= 0) s.push_back(static_cast<char>(hi << 4));  // odd digit count: pad with 0
    return obj->initString(new GString(std::move(s)));
}

Object* Lexer::getNameToken(Object* obj) {
    std::string s;
    bool cut = false;
    for (;;) {
        int c = lookChar();
        if (c == -1 || !lex_is_regular(static_cast<unsigned char>(c))) break;
        getChar();
        if (c == '#') {
            int d1 = lookChar();
            int h1 = hex_value(d1);
            if (h1 >= 0) {
                getChar();
                int h2 = hex_value(lookChar());
                if (h2 >= 0) {
                    getChar();
                    c = (h1 << 4) | h2;
                } else {
                    // "#x" without a second digit: keep the text as written.
                    if (static_cast<int>(s.size()) < kMaxTokenLength) s.push_back('#');
                    c = d1;
                }
            }
        }
        if (c == 0) continue;  // a NUL cannot be part of a name
        if (static_cast<int>(s.size()) < kMaxTokenLength) {
            s.push_back(static_cast<char>(c));
        } else {
            cut = true;
        }
    }
    if (cut) return obj->initError();
    return obj->initName(s.c_str());
}
