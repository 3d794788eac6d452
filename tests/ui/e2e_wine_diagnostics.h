// What the wine tests record when one of their checks fails while a Windows
// program of theirs still runs, so that a stall or a lost key can be explained
// after the fact: what each program printed, the stack of every thread of each
// (wine's debugger attaches to the running process and detaches again), and
// which keys and buttons the X server holds down and where its pointer is.
#pragma once

#include "ui/e2e_support.h"
// clang-format off
#include <X11/XKBlib.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The keys the X server holds down, the pointer's place and buttons, and the
// window with the input focus.
inline std::string x_input_state(::Display* display) {
  std::ostringstream out;
  char keymap[32] = {};
  XQueryKeymap(display, keymap);
  out << "X keys down:";
  bool any = false;
  for (int code = 8; code < 256; ++code) {
    if ((keymap[code / 8] & (1 << (code % 8))) == 0) continue;
    const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
    const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
    out << " " << (name != nullptr ? name : "?") << "(" << code << ")";
    any = true;
  }
  if (!any) out << " none";

  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int win_x = 0;
  int win_y = 0;
  unsigned int mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &win_x, &win_y,
                &mask);
  out << "\nX pointer: at " << root_x << "," << root_y << " over window 0x" << std::hex << child
      << std::dec << ", buttons down:";
  const unsigned int buttons[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
  any = false;
  for (int i = 0; i < 5; ++i) {
    if ((mask & buttons[i]) != 0) {
      out << " " << i + 1;
      any = true;
    }
  }
  if (!any) out << " none";

  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  out << "\nX focus: window 0x" << std::hex << focus << std::dec;
  char* name = nullptr;
  if (focus > PointerRoot && XFetchName(display, focus, &name) && name != nullptr) out << " \"" << name << "\"";
  if (name != nullptr) XFree(name);
  out << "\n";
  return out.str();
}

// The keys and buttons that wine's desktop holds down, which may differ from
// the X server's: wine keeps them from the X events its processes have read.
// `helper` is tests/ui/win32_keys_down.exe.
inline std::string wine_keys_down(const std::map<std::string, std::optional<std::string>>& environment,
                                  const std::string& helper) {
  Program keys({"wine", helper}, environment);
  if (!keys.wait_exit(std::chrono::seconds(60))) return "wine keys down: (no answer within 60 s)\n";
  return keys.out();
}

// The threads of the wine session, as `winedbg --command "info thread"` lists
// them: a line per process ("<pid> <name>"), then one per thread
// ("\t<tid> <priority> <name>"), in hex. Listing attaches to nothing.
struct WineProcess {
  std::string pid;
  std::string executable;
  std::vector<std::string> threads;  // "<tid> <name>"
};

inline std::vector<WineProcess> wine_processes(const std::string& info_thread) {
  std::vector<WineProcess> processes;
  std::istringstream in(info_thread);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string first;
    std::string second;
    if (!(fields >> first >> second) || first.find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;
    }
    if (line[0] != '\t') {
      processes.push_back({first, second, {}});
    } else if (!processes.empty()) {
      std::string name;
      fields >> name;
      processes.back().threads.push_back(first + (name.empty() ? "" : " " + name));
    }
  }
  return processes;
}

// The stack of every thread of the processes named `executables`, from wine's
// debugger, or why there are none. The debugger attaches to one process at a
// time and detaches again; it is never killed while attached, since wine ends
// the processes of a debugger that dies: it writes to a file through a shell,
// and only the shell is given up on when it takes too long.
inline std::string wine_backtraces(const std::map<std::string, std::optional<std::string>>& environment,
                                   const std::set<std::string>& executables) {
  Program list({"winedbg", "--command", "info thread"}, environment);
  list.wait_exit(std::chrono::seconds(60));
  std::ostringstream out;
  const TempDir scratch;
  for (const WineProcess& process : wine_processes(list.out() + list.err())) {
    if (executables.count(process.executable) == 0) continue;
    const fs::path commands = scratch.path() / (process.pid + ".commands");
    const fs::path output = scratch.path() / (process.pid + ".stacks");
    {
      std::ofstream file(commands);
      // The program's own threads first, wine's helpers (named wine…) after.
      std::vector<std::string> threads = process.threads;
      std::stable_partition(threads.begin(), threads.end(),
                            [](const std::string& thread) { return thread.find(" wine") == std::string::npos; });
      for (const std::string& thread : threads) file << "bt 0x" << thread.substr(0, thread.find(' ')) << "\n";
      file << "detach\n";
    }
    out << "-- " << process.executable << " (wine process " << process.pid << "), threads:";
    for (const std::string& thread : process.threads) out << " [" << thread << "]";
    out << "\n";
    Program debugger({"sh", "-c", "winedbg --file \"$1\" \"$2\" >\"$3\" 2>&1", "sh", commands.string(),
                      "0x" + process.pid, output.string()},
                     environment);
    if (!debugger.wait_exit(std::chrono::seconds(180))) {
      out << "(winedbg still running after 180 s, left to finish alone)\n";
    }
    out << read_file(output);
  }
  if (out.str().empty()) out << "no process of theirs listed by winedbg\n";
  return out.str();
}

// ---- Faults of wine's, told by their own signature.

// Where a DLL of the prefix's system folder lies in every process: wine loads
// its own DLLs at the base that their header asks for. Absent when unreadable.
struct ImageRange {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  bool holds(std::uint64_t address) const { return address >= base && address - base < size; }
};

inline std::optional<ImageRange> pe_image_range(const fs::path& dll) {
  const std::string bytes = tavrin::read_file(dll);
  const auto number = [&](std::size_t at, std::size_t width) -> std::optional<std::uint64_t> {
    if (at + width > bytes.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  const auto header = number(0x3C, 4);
  if (!header || *header + 4 > bytes.size() || bytes.compare(*header, 4, std::string("PE\0\0", 4)) != 0) {
    return std::nullopt;
  }
  const std::size_t optional_header = *header + 24;
  const auto magic = number(optional_header, 2);
  const auto base = number(optional_header + 24, 8);
  const auto size = number(optional_header + 56, 4);
  if (magic != 0x20B || !base || !size) return std::nullopt;  // not a 64-bit image
  return ImageRange{*base, *size};
}

// Wine 8's xinput1_4.dll ends its device thread with SetEvent(done_event) and
// then returns from that call into its own code; FreeLibrary (GLFW's
// glfwTerminate) may unmap the DLL in between, and the thread faults executing
// the return address, inside xinput1_4.dll: "Unhandled page fault on execute
// access to X at address X" (docs/reliability.md, "Faults under wine"). The
// same line for any other address, ours among them, is not wine's fault.
inline std::optional<std::string> wine_fault_in(const std::string& output, const fs::path& prefix) {
  static const std::regex line("Unhandled page fault on execute access to ([0-9A-Fa-f]+) at address ([0-9A-Fa-f]+)");
  const auto xinput = pe_image_range(prefix / "drive_c" / "windows" / "system32" / "xinput1_4.dll");
  if (!xinput) return std::nullopt;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    const std::uint64_t to = std::stoull((*it)[1].str(), nullptr, 16);
    const std::uint64_t at = std::stoull((*it)[2].str(), nullptr, 16);
    if (to == at && xinput->holds(at)) {
      return "wine's xinput1_4.dll was unloaded under its own thread (" + it->str() + ")";
    }
  }
  return std::nullopt;
}

// The base name of a Windows program that `command` runs under wine, or empty.
inline std::string wine_executable(const std::vector<std::string>& command) {
  if (command.size() < 2 || command[0] != "wine") return "";
  return fs::path(command[1]).filename().string();
}

// What the wine tests add to gtest's own reporting. At a test's first failure
// while a Windows program of its own still runs: what each program printed,
// its threads' stacks and the X server's input state (once per test: later
// failures are consequences, and the debugger takes a while). A failure whose
// program printed a fault of wine's by its signature (wine_fault_in) is said
// to be wine's; at the end of the run such tests are started once more, in a
// new process of this program, and the run's status is theirs then. Any other
// failure stands and is never retried. Every retry is counted, printed at the
// end and appended to the file that TAVRIN_WINE_RETRY_LOG names.
class WineFailureDiagnosis : public ::testing::EmptyTestEventListener {
 public:
  // Set by a wine test for its duration: the environment its programs run in
  // (the debugger joins their session, the signature looks at their prefix),
  // its X connection, and the helper that lists the keys wine holds down.
  struct Context {
    std::map<std::string, std::optional<std::string>> environment;
    ::Display* display = nullptr;
    std::string keys_down_exe;
  };
  static std::optional<Context>& context() {
    static std::optional<Context> current;
    return current;
  }

  // Retries of a run in all, over its processes.
  static constexpr int kMaxRetries = 3;

  void OnTestStart(const ::testing::TestInfo&) override {
    diagnosed_ = false;
    wine_fault_.reset();
  }

  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed() || diagnosed_ || !context()) return;
    diagnosed_ = true;
    std::cout << describe(*context());
    // Only the programs of the failing step, still there: one that faulted
    // earlier in the test and ended is not what failed now.
    const auto prefix = context()->environment.find("WINEPREFIX");
    for (Program* program : Program::live_programs()) {
      if (wine_executable(program->command()).empty() || prefix == context()->environment.end() ||
          !prefix->second) {
        continue;
      }
      if (auto fault = wine_fault_in(program->out() + program->err(), *prefix->second)) wine_fault_ = fault;
    }
    if (wine_fault_) std::cout << "note: a fault of wine's, not of the program: " << *wine_fault_ << "\n";
    std::cout << std::flush;
  }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!info.result()->Failed()) return;
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    if (wine_fault_) {
      faulted_.push_back({name, *wine_fault_});
    } else {
      ours_.push_back(name);
    }
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    const int retried = count_variable("TAVRIN_WINE_RETRIES");
    std::string carried = variable("TAVRIN_WINE_CARRIED_FAILURES");
    for (const std::string& name : ours_) carried += (carried.empty() ? "" : " ") + name;
    if (!faulted_.empty() && retried + static_cast<int>(faulted_.size()) <= kMaxRetries) {
      std::string filter;
      for (const auto& [name, fault] : faulted_) {
        std::cout << "wine fault in " << name << ": " << fault << "; starting it once more\n";
        if (const char* log = std::getenv("TAVRIN_WINE_RETRY_LOG"); log != nullptr && *log != '\0') {
          std::ofstream(log, std::ios::app) << name << ": " << fault << "\n";
        }
        filter += (filter.empty() ? "" : ":") + name;
      }
      std::cout << std::flush;
      setenv("TAVRIN_WINE_RETRIES", std::to_string(retried + static_cast<int>(faulted_.size())).c_str(), 1);
      setenv("TAVRIN_WINE_CARRIED_FAILURES", carried.c_str(), 1);
      run_again(filter);  // returns only if it could not
    }
    std::cout << "wine faults recognised and started once more in this run: " << retried << "\n";
    if (!carried.empty()) {
      std::cout << "failed in an earlier start of this run, not retried: " << carried << "\n" << std::flush;
      std::exit(1);
    }
    std::cout << std::flush;
  }

  static std::string describe(const Context& context) {
    std::ostringstream out;
    out << "---- diagnosis at the first failure\n";
    std::set<std::string> running;
    for (Program* program : Program::live_programs()) {
      const std::string exe = wine_executable(program->command());
      if (exe.empty()) continue;
      // A program that printed a crash report may still be writing it.
      program->drain(program->failure() ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(0));
      const bool alive = program->running();
      if (alive) running.insert(exe);
      out << "-- " << exe << " (process " << program->pid() << "): "
          << (alive ? "running" : "ended with status " + std::to_string(program->status().value_or(-1))) << "\n"
          << "standard output:\n" << program->out() << "\nstandard error:\n" << program->err() << "\n";
    }
    if (context.display != nullptr) out << x_input_state(context.display);
    if (!context.keys_down_exe.empty()) out << wine_keys_down(context.environment, context.keys_down_exe);
    if (!running.empty()) out << "-- threads:\n" << wine_backtraces(context.environment, running);
    out << "---- end of the diagnosis\n";
    return out.str();
  }

 private:
  static std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }
  static int count_variable(const char* name) {
    const std::string value = variable(name);
    return value.empty() ? 0 : std::atoi(value.c_str());
  }

  // This test program again, with its arguments but only `filter`'s tests.
  static void run_again(const std::string& filter) {
    const std::string line = tavrin::read_file("/proc/self/cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t end = line.find('\0', at);
      args.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    std::erase_if(args, [](const std::string& arg) { return arg.rfind("--gtest_filter=", 0) == 0; });
    args.push_back("--gtest_filter=" + filter);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    std::cout << "could not start the tests again: " << std::strerror(errno) << "\n";
  }

  bool diagnosed_ = false;
  std::optional<std::string> wine_fault_;
  std::vector<std::pair<std::string, std::string>> faulted_;
  std::vector<std::string> ours_;
};

}  // namespace e2e
