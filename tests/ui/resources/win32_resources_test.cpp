// The resources that cmake/windows_resources.cmake links into the executable
// at TAVRIN_EXE_PATH, read back through the Windows API: the icon group, the
// version information and the manifest, as Explorer and the loader see them.
#ifndef UNICODE
#define UNICODE  // RT_ICON and the other resource types as wide names, for the W calls
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace tavrin {
namespace {

#ifndef TAVRIN_EXE_PATH
#error "TAVRIN_EXE_PATH must name the executable whose resources are checked"
#endif

// Little-endian read: the bytes 20 00 give 32. The span's operator[] checks no bounds, so callers
// compare the size first.
std::uint32_t u16_le(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t u32_le(std::span<const std::uint8_t> b, std::size_t at) {
  // The halves come back unsigned, so a high half of 0x8000 or more shifts without touching a sign
  // bit.
  return u16_le(b, at) | u16_le(b, at + 2) << 16;
}
std::uint32_t u32_be(std::span<const std::uint8_t> b, std::size_t at) {
  // Only the top byte needs the cast: a byte promotes to int, where a shift by 24 could reach the
  // sign bit.
  return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// TAVRIN_EXE_PATH is the build machine's path. Under wine that is a Unix path,
// which wine turns into its own drive's (Z:\...); elsewhere it is already a
// Windows path.
std::wstring exe_path() {
  const char* path = TAVRIN_EXE_PATH;
  using ToDos = WCHAR*(CDECL*)(const char*);
  // Through void*: GetProcAddress's FARPROC is not the function's real type.
  const auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  // Only wine's kernel32 exports this function; on Windows the lookup gives null and the path is
  // converted below.
  if (to_dos != nullptr && path[0] == '/') {
    WCHAR* dos = to_dos(path);
    // The text is copied before its heap block is freed. A null result becomes an empty path, and
    // HeapFree accepts null.
    std::wstring result = dos != nullptr ? dos : L"";
    HeapFree(GetProcessHeap(), 0, dos);
    return result;
  }
  // Length -1 makes the call count the terminator too: "C:\a" measures 5, and dropping the last
  // character leaves 4.
  const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, -1, result.data(), n);
  result.pop_back();  // the terminator
  return result;
}

struct ModuleCloser {
  // unique_ptr skips its deleter for null, so a failed load never reaches FreeLibrary.
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

// The file mapped for its resources only: no code of it runs.
Module load_as_data() {
  return Module(LoadLibraryExW(exe_path().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// Empty when the resource is missing.
std::span<const std::uint8_t> resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return {};
  // The span points into the mapped module, so it is valid only while the Module is held.
  // LockResource needs no matching unlock.
  return {static_cast<const std::uint8_t*>(LockResource(loaded)), SizeofResource(module, found)};
}

// unique_ptr skips only null, while CreateActCtxW reports failure as INVALID_HANDLE_VALUE; check
// the handle before wrapping it.
struct ActCtxReleaser {
  void operator()(HANDLE context) const { ReleaseActCtx(context); }
};
using ActivationContext = std::unique_ptr<void, ActCtxReleaser>;

// The out parameter carries the address of the caller's wstring. A name may be an integer packed
// into the pointer, which must not be read as text: 101 becomes "#101".
BOOL CALLBACK take_first_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  auto& first = *reinterpret_cast<std::wstring*>(out);
  first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
  return FALSE;  // the first is enough
}

// GoogleTest builds a new fixture for each test, so the mapping, and the spans taken from it, last
// for the whole test body. A failed load in SetUp skips that body.
class WindowsResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = load_as_data();
    ASSERT_NE(module_, nullptr) << TAVRIN_EXE_PATH << ": error " << GetLastError();
  }
  HMODULE module() const { return module_.get(); }

 private:
  Module module_;
};

TEST_F(WindowsResources, FirstIconGroupIsGlfwIconWithSevenSizesEachDrawnAt32Bits) {
  std::wstring first;
  // Without any icon group the callback never runs and the name stays empty, which the next check
  // reports. The return value says nothing here, as stopping early also makes it FALSE.
  EnumResourceNamesW(module(), RT_GROUP_ICON, take_first_name, reinterpret_cast<LONG_PTR>(&first));
  EXPECT_EQ(first, L"GLFW_ICON") << "Explorer shows the first group; GLFW loads this name";

  const auto group = resource(module(), L"GLFW_ICON", RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6U);
  EXPECT_EQ(u16_le(group, 0), 0U);
  EXPECT_EQ(u16_le(group, 2), 1U) << "icons, not cursors";
  const std::uint32_t count = u16_le(group, 4);
  // Seven entries make 6 + 14 * 7 = 104 bytes. The exact match keeps every entry read in the loop
  // within the span.
  ASSERT_EQ(group.size(), 6 + 14 * count);  // GRPICONDIR, then GRPICONDIRENTRY of 14 bytes each

  // Entry i is compared with kSizes[i], so the order of the images in the icon matters as well as
  // their sizes.
  constexpr std::array kSizes = {16, 24, 32, 48, 64, 128, 256};
  ASSERT_EQ(count, kSizes.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 14 * i;
    const int size = kSizes[i];
    SCOPED_TRACE(size);
    // Width and height are one byte each: 48 is stored as 48, but 256 wraps to 0.
    EXPECT_EQ(group[at], size % 256) << "0 stands for 256";
    EXPECT_EQ(group[at + 1], size % 256);
    EXPECT_EQ(u16_le(group, at + 4), 1U) << "planes";
    EXPECT_EQ(u16_le(group, at + 6), 32U) << "bits per pixel";
    const std::uint32_t bytes = u32_le(group, at + 8);
    const auto id = static_cast<WORD>(u16_le(group, at + 12));

    const auto icon = resource(module(), MAKEINTRESOURCEW(id), RT_ICON);
    // A missing icon gives an empty span, which fails here against the size the group records.
    ASSERT_EQ(icon.size(), bytes);
    if (size == 256) {
      // Signature 8, chunk length 4, chunk type 4, width 4 and height 4 make the 24 bytes read
      // below. PNG numbers are big-endian.
      ASSERT_GE(icon.size(), 24U);
      EXPECT_EQ(std::memcmp(icon.data(), "\x89PNG\r\n\x1a\n", 8), 0);
      EXPECT_EQ(std::memcmp(icon.data() + 12, "IHDR", 4), 0);
      EXPECT_EQ(u32_be(icon, 16), 256U);
      EXPECT_EQ(u32_be(icon, 20), 256U);
      continue;
    }
    const auto n = static_cast<std::size_t>(size);
    // Mask rows hold one bit per pixel, padded to 4 bytes: 16 pixels take 4 bytes, 48 take 8.
    const std::size_t mask_stride = (n + 31) / 32 * 4;
    // For 16 pixels this is 40 + 1024 + 64 = 1128 bytes: header, colour rows, mask rows.
    ASSERT_EQ(icon.size(), 40 + n * n * 4 + n * mask_stride);
    EXPECT_EQ(u32_le(icon, 0), 40U) << "BITMAPINFOHEADER";
    EXPECT_EQ(u32_le(icon, 4), n);
    EXPECT_EQ(u32_le(icon, 8), 2 * n) << "colour and mask rows";
    EXPECT_EQ(u16_le(icon, 14), 32U);
    // The picture itself: the rounded square's corner clear, its centre opaque,
    // and the mask agreeing. Rows run bottom-up; the top-left corner is in the last.
    const std::size_t mask_at = 40 + n * n * 4;
    // Alpha is the fourth byte of a pixel. For n = 16, the corner (0, 0) is in stored row 15, at
    // byte 40 + 960 + 3 = 1003.
    const auto alpha = [&](std::size_t x, std::size_t y) {
      return icon[40 + ((n - 1 - y) * n + x) * 4 + 3];
    };
    // The leftmost pixel is the highest bit, and a set bit means transparent. For x = 8 that is
    // bit 0x80 of the row's second byte.
    const auto masked = [&](std::size_t x, std::size_t y) {
      return (icon[mask_at + (n - 1 - y) * mask_stride + x / 8] & (0x80 >> (x % 8))) != 0;
    };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_TRUE(masked(0, 0));
    EXPECT_EQ(alpha(n / 2, n / 2), 255);
    EXPECT_FALSE(masked(n / 2, n / 2));
  }
}

TEST_F(WindowsResources, VersionInformationIsUsEnglishUnicodeForVersion1_0_0) {
  const std::wstring path = exe_path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0U) << GetLastError();
  // Each VerQueryValueW result points into this buffer, so it has to outlive them all.
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000U) << "1.0";
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000U) << "0.0";
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000U);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000U);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // Four bytes are one language and code page pair; a second translation would make it 8.
  ASSERT_EQ(length, 4U);
  EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0409) << "US English";
  EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200) << "UTF-16";

  struct Case {
    const wchar_t* key;
    const wchar_t* text;
  };
  for (const Case& c : {
           Case{L"CompanyName", L"Tavrin"},
           Case{L"FileDescription", L"Tavrin \u2014 https://tavrin.app"},
           Case{L"FileVersion", L"1.0.0"},
           Case{L"InternalName", L"tavrin"},
           Case{L"LegalCopyright", L"Copyright \u00A9 2026 the Tavrin authors"},
           Case{L"OriginalFilename", L"tavrin.exe"},
           Case{L"ProductName", L"Tavrin"},
           Case{L"ProductVersion", L"1.0.0"},
       }) {
    // The block name is the translation pair in hex: 0x0409, then 1200 as 0x04B0.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + c.key;
    // After a failed query, value is not this key's text, so the comparison is skipped and the
    // remaining keys are still checked.
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length)) {
      ADD_FAILURE() << "no " << testing::PrintToString(std::wstring(c.key));
      continue;
    }
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), c.text)
        << testing::PrintToString(std::wstring(c.key));
  }
}

// The loader reads the manifest into an activation context; a setting counts
// only under its own namespace, so each is asked for under the one Windows uses.
TEST_F(WindowsResources, ManifestIsResourceOneAndItsSettingsReachTheActivationContext) {
  const auto manifest = resource(module(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  // A missing manifest gives an empty string, so each search below fails. The searches are
  // literal: attribute order and spacing count.
  const std::string text(manifest.begin(), manifest.end());
  for (const char* part : {R"(name="Tavrin" version="1.0.0.0")", "PerMonitorV2",
                           R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }

  const std::wstring path = exe_path();
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  // lpResourceName is ignored unless this flag is set.
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE created = CreateActCtxW(&request);
  // This must come before the wrapping, or the releaser would be given the invalid handle.
  ASSERT_NE(created, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  const ActivationContext context(created);

  struct Case {
    const wchar_t* name_space;
    const wchar_t* name;
    const wchar_t* value;
  };
  for (const Case& c : {
           Case{L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"},
           Case{L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
                L"PerMonitorV2, PerMonitor"},
           Case{L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage", L"UTF-8"},
       }) {
    // Zeroed anew for each setting, so a failed query compares as empty text and not as the
    // previous value.
    std::array<wchar_t, 64> value{};
    SIZE_T written = 0;
    // The context is passed explicitly and never activated, so the answer comes from the
    // executable's manifest and not the test program's. The size is in characters, not bytes.
    const bool found =
        QueryActCtxSettingsW(0, context.get(), c.name_space, c.name, value.data(), value.size(), &written);
    EXPECT_TRUE(found) << testing::PrintToString(std::wstring(c.name)) << ": error " << GetLastError();
    EXPECT_EQ(std::wstring(value.data()), c.value) << testing::PrintToString(std::wstring(c.name));
  }
}

}  // namespace
}  // namespace tavrin
