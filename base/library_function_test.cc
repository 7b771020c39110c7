/*
 * Loads a real system library through LibraryFunction, calls a function from it, and checks that
 * the library goes away with the object and that failed lookups give null.
 */
#include "base/library_function.h"

#include <windows.h>

#include "gtest/gtest.h"

namespace {

// A library this test program does not import, so that the loader has not
// loaded it before.
constexpr wchar_t kLibrary[] = L"dwmapi.dll";

TEST(LibraryFunctionTest, LoadsTheLibraryAndKeepsItWhileItLives) {
  // GetModuleHandleW adds no reference, so looking does not itself keep the library loaded.
  ASSERT_EQ(::GetModuleHandleW(kLibrary), nullptr);
  {
    const base::LibraryFunction<HRESULT(WINAPI*)(BOOL*)> composition(
        kLibrary, "DwmIsCompositionEnabled");
    ASSERT_NE(composition.get(), nullptr);
    EXPECT_NE(::GetModuleHandleW(kLibrary), nullptr);
    BOOL enabled = FALSE;
    EXPECT_EQ(composition.get()(&enabled), S_OK);
  }
  EXPECT_EQ(::GetModuleHandleW(kLibrary), nullptr);
}

TEST(LibraryFunctionTest, MissingFunctionOrLibraryGivesNone) {
  // The library exists here and only the name lookup fails; below, the load itself fails.
  const base::LibraryFunction<FARPROC> no_function(L"kernel32.dll",
                                                   "VelmoNoSuchFunction");
  EXPECT_EQ(no_function.get(), nullptr);
  const base::LibraryFunction<FARPROC> no_library(L"velmo_no_such_library.dll",
                                                  "Anything");
  EXPECT_EQ(no_library.get(), nullptr);
}

}  // namespace
