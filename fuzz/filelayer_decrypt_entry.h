// Entry shared by the libFuzzer target filelayer_decrypt_fuzz and its corpus
// replay: the input bytes become the fields of an /Encrypt dictionary, a
// trailer /ID, two passwords and a ciphertext; the Standard security handler
// reads the dictionary and tests the passwords, then the ciphertext is
// decrypted as a string, as a stream read in refills, block by block, and
// through the block cipher's modes.
//
// Input layout (missing bytes read as 0):
//   [0]      flags: bits 0-1 crypt filter method (0 V2, 1 AESV2, 2 None,
//            3 no /CF), bit 2 /EncryptMetadata false, bit 3 owner password
//            given, bit 4 user password given, bit 5 /P written as a real,
//            bit 6 /StrF names another filter, bit 7 /Length absent
//   [1]      /V (signed)       [2] /R (signed)
//   [3..4]   /Length (int16, little-endian)
//   [5..8]   /P (int32, little-endian)
//   [9]      crypt filter /Length (signed; -128 means absent)
//   [10]     refill size of the stream pass (1..256, 0 meaning 256)
//   then four length-prefixed byte strings (one length byte each, cut to
//   64): /O, /U, the first /ID element, owner password, user password;
//   the rest is the ciphertext.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash or a sanitizer report.
int folio_fuzz_filelayer_decrypt(const uint8_t* data, size_t size);
