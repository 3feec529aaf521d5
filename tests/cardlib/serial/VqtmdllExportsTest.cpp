// libvqtmdll.so shows its three exports and nothing else: the static
// libraries built into it must not leak symbols into the caller.
#include <elf.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/files/FileAccess.h"

namespace {

using ::testing::UnorderedElementsAre;

// Names of the global and weak symbols that the shared object defines in its
// dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& image) {
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
    std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (std::size_t s = 0; s < count; ++s) {
      const Elf64_Sym& symbol = symbols[s];
      int binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.insert(image.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

TEST(VqtmdllExports, OnlyTheThreeCardFunctionsAreVisible) {
  auto image = vqtm::files::ReadWholeFile(VQTMDLL_FILE);
  ASSERT_TRUE(image);
  ASSERT_EQ(std::memcmp(image->data(), ELFMAG, SELFMAG), 0);
  EXPECT_THAT(DefinedDynamicSymbols(*image), UnorderedElementsAre("writekr", "writeset", "readtm"));
}

}  // namespace
