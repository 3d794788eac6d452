// The signature by which the wine tests tell a fault of wine's from one of the
// program's, and the list of threads whose stacks they ask the debugger for.
#include "ui/e2e_wine_diagnostics.h"

#include <cstdint>
#include <fstream>

namespace {

using namespace e2e;

// A prefix whose system folder holds a 64-bit image header for xinput1_4.dll
// at `base`, `size` bytes long, as wine's own DLL has.
class Prefix : public TempDir {
 public:
  // Fills in only the fields that pe_image_range reads and leaves the rest zero. The last of them,
  // the image size, ends at 0x98 + 56 + 4 = 0xD4, well inside the 0x200 bytes.
  Prefix(std::uint64_t base, std::uint32_t size) {
    std::string header(0x200, '\0');
    const auto put = [&](std::size_t at, std::uint64_t value, std::size_t width) {
      // Lowest byte first, the order from which pe_image_range puts its numbers together again.
      for (std::size_t i = 0; i < width; ++i) header[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    header[0] = 'M';
    header[1] = 'Z';
    put(0x3C, 0x80, 4);
    header.replace(0x80, 4, std::string("PE\0\0", 4));
    // The signature's 4 bytes and the 20 of the file header come before the optional header.
    const std::size_t optional_header = 0x80 + 24;
    put(optional_header, 0x20B, 2);
    put(optional_header + 24, base, 8);
    put(optional_header + 56, size, 4);
    const fs::path system = path() / "drive_c" / "windows" / "system32";
    fs::create_directories(system);
    // The temporary stream closes at the end of this statement, so the header is on disk before a
    // test reads it.
    std::ofstream(system / "xinput1_4.dll", std::ios::binary) << header;
  }
};

std::string crash_line(const char* to, const char* at) {
  return std::string("wine: Unhandled page fault on execute access to ") + to + " at address " + at +
         " (thread 020c), starting debugger...\n";
}

TEST(WineFaultSignature, OnlyAJumpIntoXinputsImageIsWines) {
  // The image covers 0x259D90000 up to, but not including, 0x259DC9000: the last two cases at its
  // end sit on either side of that limit.
  const Prefix prefix(0x259D90000, 0x39000);
  struct Case {
    const char* what;
    std::string output;
    bool wines;
  };
  // A fault counts as wine's only if both addresses are equal and lie in the image; the bad
  // pointer's target does, but the differing second address rules it out.
  const Case cases[] = {
      {"the return address after SetEvent", crash_line("0000000259D937EA", "0000000259D937EA"), true},
      {"the image's first byte", crash_line("0000000259D90000", "0000000259D90000"), true},
      {"the image's last byte", crash_line("0000000259DC8FFF", "0000000259DC8FFF"), true},
      {"just past the image", crash_line("0000000259DC9000", "0000000259DC9000"), false},
      {"in our own code", crash_line("0000000140012345", "0000000140012345"), false},
      {"a call through a bad pointer from our code", crash_line("0000000259D937EA", "0000000140012345"), false},
      {"a read, not an execute",
       "wine: Unhandled page fault on read access to 0000000259D937EA at address 0000000259D937EA\n", false},
      {"no crash", "status: Running\n", false},
  };
  for (const Case& c : cases) {
    // The line put in front shows that the signature is found anywhere in the output.
    EXPECT_EQ(wine_fault_in("renderer: d3d11\n" + c.output, prefix.path()).has_value(), c.wines) << c.what;
  }
}

TEST(WineFaultSignature, APrefixWithoutTheDllKnowsNoFaultOfWines) {
  const TempDir empty;
  // The same crash line counts as wine's in the test above; here there is no image range to hold
  // its address against.
  EXPECT_FALSE(wine_fault_in(crash_line("0000000259D937EA", "0000000259D937EA"), empty.path()));
}

TEST(WineThreadList, EachProcessKeepsItsOwnThreads) {
  // The heading is skipped because "process" is not a hex number. A leading tab marks a thread,
  // whose priority is read and dropped; one without a name keeps its id alone.
  const std::string listed =
      "process  tid      prio    name (all IDs are in hex)\n"
      "00000038 services.exe\n"
      "\t0000003c    0     \n"
      "\t00000040    0     wine_rpcrt4_server\n"
      "00000570 tavrin.exe\n"
      "\t000005b0    0     \n"
      "\t000005a4    0     wine_xinput_hid_update\n"
      "\t000005e0    0     engine\n";
  const std::vector<WineProcess> processes = wine_processes(listed);
  ASSERT_EQ(processes.size(), 2U);
  EXPECT_EQ(processes[0].pid, "00000038");
  EXPECT_EQ(processes[0].threads, (std::vector<std::string>{"0000003c", "00000040 wine_rpcrt4_server"}));
  EXPECT_EQ(processes[1].executable, "tavrin.exe");
  // Threads stay in the listed order here; wine_backtraces sorts a copy of its own.
  EXPECT_EQ(processes[1].threads,
            (std::vector<std::string>{"000005b0", "000005a4 wine_xinput_hid_update", "000005e0 engine"}));
}

}  // namespace
