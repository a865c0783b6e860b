// The Imaging Component needs COM on the calling thread: a thread that already has an apartment
// keeps it, of whichever kind, after a picture is read.
#include <gtest/gtest.h>

#include <thread>

#include "clipboard-host/platform/image_decoding.hpp"
#include "clipboard-host/platform/windows.hpp"
// After <windows.h>, whose types it uses.
#include <objbase.h>
#include "tests/platform/image_printer.hpp"
#include "tests/platform/test_images.hpp"
#include "tests/support/result_matchers.hpp"

namespace clipboard_host::platform {
namespace {

using testing::IsOk;
using testing::test_image;

TEST(DecodeImageWin, KeepsTheApartmentThatTheThreadHad) {
  for (const DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    std::thread([model] {
      SCOPED_TRACE(model == COINIT_APARTMENTTHREADED ? "single-threaded" : "multithreaded");
      ASSERT_EQ(::CoInitializeEx(nullptr, model), S_OK);
      EXPECT_THAT(decode_image(test_image("colours.png")), IsOk());
      EXPECT_THAT(read_image_header(test_image("blocks.jpg")), IsOk());
      // S_FALSE: COM is still initialised on this thread, in the same model.
      EXPECT_EQ(::CoInitializeEx(nullptr, model), S_FALSE);
      ::CoUninitialize();
      ::CoUninitialize();
    }).join();
  }
}

}  // namespace
}  // namespace clipboard_host::platform
