#pragma once
// Nameless temporary files that stand in for streams which cannot seek: most
// containers are read by seeking about and written header last.

#include <cstdint>
#include <string>

namespace brimrender {

// A new temporary file, open for reading and writing, that goes away with its
// last descriptor; -1 with errno set when none can be made.
int createSpool();

// The bound on what standard input may bring through a pipe.
int64_t standardInputLimit();

// Standard input as a descriptor that can seek: a duplicate of it when it is
// a file, else a spool holding all of it. Returns -1 with the reason in `why`.
int seekableStandardInput(std::string& why);

// Every byte of `from`, from its start, onto `to`; "" or the reason.
std::string copyFromStart(int from, int to);

// The system's calls on descriptors, under one name on both toolchains.
int64_t readSome(int fd, void* data, size_t count);
int64_t writeSome(int fd, const void* data, size_t count);
int duplicate(int fd);
int closeDescriptor(int fd);
// The descriptor names a file on disk (not a pipe, a terminal or a device).
bool isDiskFile(int fd);

}  // namespace brimrender
