// out_fault: a file system that fills up, made on purpose by the tests.
//
// Armed, the output writer hands the next `bytes` bytes of output files on
// as usual and then fails every further write with the error number `err`
// (ENOSPC, EDQUOT, EIO...), as a file system that has run out of room does:
// for every document of the process that writes a file through
// doc_file_write, on every thread, until it is disarmed.  While armed, the
// data of large streams is not sent from file to file inside the kernel
// (that path would pass the writer by); it is read and written.  Nothing in
// the programs arms it; it costs one atomic load per write when disarmed.
#pragma once
#include <cstdint>

void out_fault_arm(int64_t bytes, int err);
void out_fault_disarm();
