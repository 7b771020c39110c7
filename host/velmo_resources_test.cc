// The version resource of the bundle's velmo.exe, read through Windows' own
// version functions (GetFileVersionInfoW, VerQueryValueW): the fixed numbers,
// the version text and every name. The expected values are written out here,
// not taken from the build.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/module.h"
#include "gtest/gtest.h"

namespace {

std::filesystem::path VelmoExecutable() {
  return std::filesystem::path(base::ExecutableDirectory()) /
         VELMO_BUNDLE_FROM_TEST / L"velmo.exe";
}

class VelmoVersionResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring file = VelmoExecutable().wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version resource in velmo.exe (error "
                        << GetLastError() << ")";
    info_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info_.data()));
  }

  // The value at `path` in the version resource, and its length in units
  // (characters for texts, bytes otherwise); null when absent.
  const void* Query(const std::wstring& path, UINT* length = nullptr) {
    void* value = nullptr;
    UINT value_length = 0;
    if (!VerQueryValueW(info_.data(), path.c_str(), &value, &value_length)) {
      return nullptr;
    }
    if (length != nullptr) *length = value_length;
    return value;
  }

  // The text `name` of the string table of the resource's first
  // translation; "<absent>" when there is none.
  std::wstring Text(const wchar_t* name) {
    UINT length = 0;
    const auto* translations =
        static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &length));
    if (translations == nullptr || length < 2 * sizeof(WORD)) {
      return L"<absent>";
    }
    wchar_t table[64];
    std::swprintf(table, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0],
                  translations[1]);
    const auto* text =
        static_cast<const wchar_t*>(Query(std::wstring(table) + name, &length));
    if (text == nullptr) return L"<absent>";
    // The length counts the terminating null.
    return std::wstring(text, length > 0 ? length - 1 : 0);
  }

  std::vector<uint8_t> info_;
};

TEST_F(VelmoVersionResourceTest, FixedVersionIs5_0_0_51) {
  UINT length = 0;
  const auto* fixed =
      static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  struct Case {
    const char* name;
    DWORD most_significant;
    DWORD least_significant;
  };
  const Case cases[] = {
      {"file version", fixed->dwFileVersionMS, fixed->dwFileVersionLS},
      {"product version", fixed->dwProductVersionMS, fixed->dwProductVersionLS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HIWORD(c.most_significant), 5);
    EXPECT_EQ(LOWORD(c.most_significant), 0);
    EXPECT_EQ(HIWORD(c.least_significant), 0);
    EXPECT_EQ(LOWORD(c.least_significant), 51);
  }
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VelmoVersionResourceTest, TextsNameVelmoAndShowTheVersion) {
  struct Case {
    const wchar_t* name;
    const wchar_t* text;
  };
  const Case cases[] = {
      {L"CompanyName", L"Velmo"},          {L"FileDescription", L"Velmo"},
      {L"FileVersion", L"5.0.0+51"},       {L"InternalName", L"Velmo"},
      {L"OriginalFilename", L"velmo.exe"}, {L"ProductName", L"Velmo"},
      {L"ProductVersion", L"5.0.0+51"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name);
    EXPECT_EQ(Text(c.name), c.text);
  }
}

}  // namespace
