/*
 * Recomputes the SHA-256 page hashes stored in a Mach-O code signature and reports the first thing
 * in a slice that does not hold. checkSignatures splits a universal file into slices, or takes the
 * whole file as one, and passes them to checkSlice. That walks the load commands to the signature,
 * finds the code directory inside it and compares page after page through sha256. A failure
 * becomes text in that slice's result, and the remaining slices are still checked. The signature
 * and the universal header are big-endian while the slice's own header is little-endian, hence the
 * two readers.
 */
#include "CodeSignature.h"

#include <array>
#include <cstring>

namespace macho {

namespace {

// The bytes are widened before the shift, because a plain int could not hold a top byte of 0x80 or
// more shifted by 24.
uint32_t big32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
// memcpy allows any alignment. The bytes are taken in host order, so the host has to be
// little-endian.
uint32_t little32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr uint32_t kSuperBlob = 0xFADE0CC0u;
constexpr uint32_t kCodeDirectory = 0xFADE0C02u;
// LC_CODE_SIGNATURE, the load command that gives the signature's offset and size, counted from the
// start of the slice.
constexpr uint32_t kCodeSignatureCommand = 0x1D;
constexpr uint8_t kHashSHA256 = 2;

// Fills the result as it reads, so a slice with a problem still carries the fields found before
// it. An empty problem means that the checks below were passed.
SliceSignature checkSlice(const unsigned char* slice, size_t size) {
  SliceSignature out;
  auto problem = [&](const std::string& what) {
    out.problem = what;
    return out;
  };
  // 32 bytes is the size of the 64-bit Mach-O header; testing the size first keeps the reads of
  // its fields inside the slice.
  if (size < 32 || little32(slice) != 0xFEEDFACFu) return problem("not a 64-bit Mach-O slice");
  out.cputype = static_cast<int32_t>(little32(slice + 4));
  const uint32_t ncmds = little32(slice + 16);
  const unsigned char* cmd = slice + 32;
  uint32_t dataoff = 0, datasize = 0;
  for (uint32_t i = 0; i < ncmds; ++i) {
    if (cmd + 8 > slice + size) return problem("truncated load commands");
    if (little32(cmd) == kCodeSignatureCommand) {
      dataoff = little32(cmd + 8);
      datasize = little32(cmd + 12);
    }
    cmd += little32(cmd + 4);
  }
  if (datasize == 0) return problem("no LC_CODE_SIGNATURE");
  // Added in 64 bits, since two 32-bit values can sum past 2^32 and would then look small.
  if (uint64_t{dataoff} + datasize > size) return problem("signature runs past the slice");
  const unsigned char* blob = slice + dataoff;
  if (big32(blob) != kSuperBlob) return problem("no signature super blob");
  const uint32_t count = big32(blob + 8);
  const unsigned char* directory = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    // The super blob starts with 12 bytes (magic, length, count), followed by 8-byte index entries
    // of type and offset. For i = 1 the offset is read at 12 + 8 + 4 = 24, and it counts from the
    // start of the blob.
    const uint32_t offset = big32(blob + 12 + 8 * i + 4);
    if (offset + 44 <= datasize && big32(blob + offset) == kCodeDirectory) directory = blob + offset;
  }
  if (directory == nullptr) return problem("no code directory");
  out.flags = big32(directory + 12);
  // This offset and the identifier's count from the start of the code directory, not from the blob
  // or the slice.
  const uint32_t hashOffset = big32(directory + 16);
  const uint32_t identOffset = big32(directory + 20);
  const uint32_t codeSlots = big32(directory + 28);
  const uint32_t codeLimit = big32(directory + 32);
  const uint8_t hashSize = directory[36];
  const uint8_t hashType = directory[37];
  const uint8_t pageShift = directory[39];
  out.identifier = reinterpret_cast<const char*>(directory + identOffset);
  out.pages = codeSlots;
  if (hashType != kHashSHA256 || hashSize != 32) return problem("not SHA-256 page hashes");
  // The hashes must reach exactly to the signature, which cannot contain a hash of itself.
  if (codeLimit != dataoff) return problem("the hashes do not cover everything before the signature");
  // The directory stores the page size as a power of two: 12 means 4096 bytes.
  const uint64_t page = uint64_t{1} << pageShift;
  // Rounds up, so a partial last page needs a hash too: 10000 bytes in pages of 4096 give (10000 +
  // 4095) / 4096 = 3.
  if ((codeLimit + page - 1) / page != codeSlots) return problem("wrong number of page hashes");
  for (uint32_t i = 0; i < codeSlots; ++i) {
    const uint64_t start = i * page;
    // The last page is hashed at its real length without padding. In the example above, page 2
    // runs from 8192 to 10000, which is 1808 bytes.
    const uint64_t end = std::min<uint64_t>(start + page, codeLimit);
    const std::vector<unsigned char> hash = sha256(slice + start, static_cast<size_t>(end - start));
    if (std::memcmp(hash.data(), directory + hashOffset + 32 * i, 32) != 0) {
      return problem("page " + std::to_string(i) + " does not match its hash");
    }
  }
  return out;
}

}  // namespace

// Gives one result per slice in the order of the universal header. A file without that header's
// magic counts as a single slice, and checkSlice reports it if it is too short or something else.
std::vector<SliceSignature> checkSignatures(const std::vector<unsigned char>& file) {
  if (file.size() >= 8 && big32(file.data()) == 0xCAFEBABEu) {
    std::vector<SliceSignature> out;
    const uint32_t count = big32(file.data() + 4);
    // Entries of 20 bytes follow an 8-byte header, and the loop ends at the last one that fits
    // whatever the count says: a 48-byte file has room for two.
    for (uint32_t i = 0; i < count && 8 + 20 * (i + 1) <= file.size(); ++i) {
      const unsigned char* entry = file.data() + 8 + 20 * i;
      const uint32_t offset = big32(entry + 8), size = big32(entry + 12);
      if (uint64_t{offset} + size > file.size()) {
        // The CPU type comes from the universal header's entry here, as the slice itself cannot be
        // read.
        out.push_back({static_cast<int32_t>(big32(entry)), {}, 0, 0, "slice runs past the file"});
        continue;
      }
      out.push_back(checkSlice(file.data() + offset, size));
    }
    return out;
  }
  return {checkSlice(file.data(), file.size())};
}

// Returns the 32-byte digest, most significant byte of each word first. It works on a padded copy
// of the input, so memory use grows with the size.
std::vector<unsigned char> sha256(const unsigned char* data, size_t size) {
  static constexpr std::array<uint32_t, 64> k = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // n has to lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  std::vector<unsigned char> message(data, data + size);
  // Padding is a 0x80 byte, zeros up to 56 modulo 64, then the length in bits as 8 big-endian
  // bytes. 3 bytes of input fill one block of 64; 60 bytes leave no room for the length and take
  // two.
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  const uint64_t bits = uint64_t{size} * 8;
  for (int shift = 56; shift >= 0; shift -= 8) message.push_back(static_cast<unsigned char>(bits >> shift));
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = big32(message.data() + block + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: going from the last variable back, each takes its neighbour's old
      // value, and a is written last because b needs it first.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::vector<unsigned char> out;
  for (const uint32_t v : h) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
  }
  return out;
}

}  // namespace macho
