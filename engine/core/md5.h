// md5: MD5 digests (RFC 1321) for the resource-name prefix, the unencrypted
// /ID and the Standard security handler.  No allocation, no failure.
#pragma once
#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t state[4];
    uint32_t count[2];   // bits hashed so far, low word first
    uint8_t buffer[64];  // input not yet transformed
};

void md5_init(Md5Context* md);
void md5_update(Md5Context* md, const void* data, size_t length);
// Writes the digest, then zeroes the whole context (md5_init before reuse).
void md5_final(uint8_t digest[16], Md5Context* md);
