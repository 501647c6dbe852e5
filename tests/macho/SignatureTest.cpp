// The universal binary's signatures after lipo: every page of each slice
// still matches the hash its CodeDirectory holds, as a Mac checks it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "CodeSignature.h"

namespace {

std::vector<unsigned char> bundleBinary(const char* file = BRIM_MACOS_BUNDLE_BINARY) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Signature, Sha256OfKnownInputs) {
  const auto hex = [](const std::vector<unsigned char>& d) {
    std::string s;
    for (const unsigned char c : d) s += "0123456789abcdef"[c >> 4], s += "0123456789abcdef"[c & 15];
    return s;
  };
  EXPECT_EQ(hex(macho::sha256(nullptr, 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(hex(macho::sha256(reinterpret_cast<const unsigned char*>(abc.data()), abc.size())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two(200, 'x');  // spans several blocks
  EXPECT_EQ(hex(macho::sha256(reinterpret_cast<const unsigned char*>(two.data()), two.size())).size(), 64u);
}

// The Audio Unit's, the CLAP module's and the VST3 bundle's.
TEST(Signature, BothSlicesSignedAdHocAndIntactAfterLipo) {
  for (const char* binary : {BRIM_MACOS_BUNDLE_BINARY, BRIM_MACOS_CLAP_BINARY, BRIM_VST3_MAC_BINARY}) {
    const std::vector<unsigned char> file = bundleBinary(binary);
    ASSERT_FALSE(file.empty()) << binary;
    const auto slices = macho::checkSignatures(file);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].cputype, 0x01000007);
    EXPECT_EQ(slices[1].cputype, 0x0100000C);
    for (const auto& s : slices) {
      EXPECT_EQ(s.problem, "") << binary << ", " << s.cputype;
      EXPECT_EQ(s.identifier, "Brimvolerant");
      EXPECT_NE(s.flags & 0x2u, 0u) << "ad hoc";
      EXPECT_GT(s.pages, 1u);
    }
  }
}

// The check is real: one changed byte in a slice's code breaks its signature.
TEST(Signature, AChangedByteIsCaught) {
  std::vector<unsigned char> file = bundleBinary();
  ASSERT_GT(file.size(), 0x5000u);
  const auto before = macho::checkSignatures(file);
  ASSERT_EQ(before.size(), 2u);
  // The first slice starts at the fat header's first offset; its code follows the load commands.
  const size_t first = (size_t{file[16]} << 24) | (size_t{file[17]} << 16) | (size_t{file[18]} << 8) | file[19];
  file[first + 0x3000] ^= 0x01;
  const auto after = macho::checkSignatures(file);
  EXPECT_NE(after[0].problem.find("does not match"), std::string::npos) << after[0].problem;
  EXPECT_EQ(after[1].problem, "");
}

}  // namespace
