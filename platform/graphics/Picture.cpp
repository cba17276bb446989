#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Png.h"

namespace {

bool SameText(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

struct FormatTable {
  std::mutex lock;
  std::vector<TPicture::TFileFormat> formats{
      {"bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); }}};
};
FormatTable& Formats() {
  static FormatTable t;
  return t;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  std::function<std::unique_ptr<TGraphic>()> Create) {
  FormatTable& t = Formats();
  std::lock_guard guard(t.lock);
  auto it = std::find_if(t.formats.begin(), t.formats.end(),
                         [&](const TFileFormat& f) { return SameText(f.Extension, Extension); });
  if (it != t.formats.end()) {
    *it = {Extension, Description, std::move(Create)};
  } else {
    t.formats.push_back({Extension, Description, std::move(Create)});
  }
}

std::vector<TPicture::TFileFormat> TPicture::FileFormats() {
  std::lock_guard guard(Formats().lock);
  return Formats().formats;
}

void TPicture::TakeGraphic(std::unique_ptr<TGraphic> Graphic) {
  FGraphic = std::move(Graphic);
  if (FGraphic) FGraphic->OnChange = [this] { Changed(); };
  Changed();
}

void TPicture::SetGraphic(const TGraphic* Value) {
  TakeGraphic(Value ? Value->Clone() : nullptr);
}

TBitmap& TPicture::Bitmap() {
  if (auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get())) return *bitmap;
  auto bitmap = std::make_unique<TBitmap>();
  TBitmap& result = *bitmap;
  TakeGraphic(std::move(bitmap));
  return result;
}

void TPicture::Assign(const TPicture& Source) {
  if (&Source == this) return;
  SetGraphic(Source.Graphic());
}

void TPicture::LoadFromFile(const std::string& FileName) {
  const size_t dot = FileName.rfind('.');
  const size_t slash = FileName.rfind('/');
  std::string ext;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    ext = FileName.substr(dot + 1);
  std::function<std::unique_ptr<TGraphic>()> create;
  for (const TFileFormat& f : FileFormats())
    if (SameText(f.Extension, ext)) create = f.Create;
  if (!create) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", ext.c_str()));
  std::unique_ptr<TGraphic> graphic = create();
  graphic->LoadFromFile(FileName);
  TakeGraphic(std::move(graphic));
}

std::unique_ptr<TGraphic> LoadGraphicFromBytes(const uint8_t* Data, size_t Size) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::unique_ptr<TGraphic> graphic;
  if (Size >= 2 && Data[0] == 'B' && Data[1] == 'M') {
    graphic = std::make_unique<TBitmap>();
  } else if (Size >= 8 && std::memcmp(Data, kPngSignature, 8) == 0) {
    graphic = std::make_unique<TPngGraphic>();
  } else {
    throw EInvalidGraphic("Unknown picture format");
  }
  graphic->LoadFromBytes(Data, Size);
  return graphic;
}
