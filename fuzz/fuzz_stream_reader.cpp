// The component stream reader on any bytes: it either reads a component tree or raises
// EReadError; it never crashes, hangs or asks for memory without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streaming.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/ImgList.h"

namespace {

// A control holding a picture, so that picture data in streams is read too.
class TFuzzPicture final : public TGraphicControl {
 public:
  explicit TFuzzPicture(TComponent* AOwner) : TGraphicControl(AOwner) {}
  TPicture& Picture() { return FPicture; }

 private:
  TPicture FPicture;
};

const TClassRegistration<TFuzzPicture, TGraphicControl> FuzzPictureClass(
    "TFuzzPicture",
    [](TClassBuilder<TFuzzPicture>& c) { c.Object("Picture", &TFuzzPicture::Picture); });

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Application->Initialize();
  InstallHeadlessBackend();
  // One of each platform class, so that the linker keeps their registrations.
  TForm form(nullptr);
  delete new TPanel(&form);
  delete new TSpeedButton(&form);
  delete new TdxButton(&form);
  delete new TTimer(&form);
  delete new TSaveDialog(&form);
  delete new TImageList(&form);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view stream(reinterpret_cast<const char*>(Data), Size);
  try {
    delete ReadComponentStream(stream, nullptr, nullptr);
  } catch (const EReadError&) {
  }
  return 0;
}
