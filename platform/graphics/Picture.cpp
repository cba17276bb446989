/*
 * Keeps a locked table that maps file extensions to factories for graphics, and a TPicture that
 * owns one graphic and forwards that graphic's changes to its own Changed. Files are opened by
 * looking up their extension in the table. Raw bytes are opened by their leading signature
 * instead. The stored "Data" form is a length-prefixed class name. For TBitmap a 4-byte
 * little-endian byte count and the saved bitmap follow it; for TPngGraphic the rest of the bytes
 * are the image.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/classes/Published.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Png.h"

namespace {

// Bytes go through unsigned char so that bytes above 127 never reach tolower as negative values;
// unequal sizes fail before any comparison.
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
// A function-local static is built on first use, so registrations made from other files' static
// initialisers still find the table ready.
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
  // An extension equal except for case replaces its entry in place, so registering "PNG" twice
  // leaves one entry holding the latest factory.
  if (it != t.formats.end()) {
    *it = {Extension, Description, std::move(Create)};
  } else {
    t.formats.push_back({Extension, Description, std::move(Create)});
  }
}

// Returns a copy made under the lock, so callers can loop over it without holding the lock.
std::vector<TPicture::TFileFormat> TPicture::FileFormats() {
  std::lock_guard guard(Formats().lock);
  return Formats().formats;
}

void TPicture::TakeGraphic(std::unique_ptr<TGraphic> Graphic) {
  FGraphic = std::move(Graphic);
  // Changed is raised even for a null graphic, so clearing the picture also counts as a change.
  if (FGraphic) FGraphic->OnChange = [this] { Changed(); };
  Changed();
}

void TPicture::SetGraphic(const TGraphic* Value) {
  // Stores a clone, so the source stays with its owner; a null source clears the picture.
  TakeGraphic(Value ? Value->Clone() : nullptr);
}

TBitmap& TPicture::Bitmap() {
  // Any graphic that is not a bitmap, such as a PNG, is discarded and replaced by an empty bitmap.
  if (auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get())) return *bitmap;
  auto bitmap = std::make_unique<TBitmap>();
  // The reference is taken before the move, because the unique_ptr is empty after TakeGraphic
  // while the bitmap lives on in FGraphic.
  TBitmap& result = *bitmap;
  TakeGraphic(std::move(bitmap));
  return result;
}

void TPicture::Assign(const TPicture& Source) {
  // Without this check, assigning a picture to itself would clone its own graphic and raise
  // Changed.
  if (&Source == this) return;
  SetGraphic(Source.Graphic());
}

void TPicture::LoadFromFile(const std::string& FileName) {
  const size_t dot = FileName.rfind('.');
  const size_t slash = FileName.rfind('/');
  std::string ext;
  // Only a dot after the last slash starts an extension: "a/b.PNG" gives "PNG", and "dir.v2/file"
  // gives none.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    ext = FileName.substr(dot + 1);
  std::function<std::unique_ptr<TGraphic>()> create;
  for (const TFileFormat& f : FileFormats())
    if (SameText(f.Extension, ext)) create = f.Create;
  // A name with no extension also lands here, with an empty extension in the message.
  if (!create) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", ext.c_str()));
  std::unique_ptr<TGraphic> graphic = create();
  // The file is loaded before TakeGraphic, so a failed load throws and leaves the current graphic
  // as it was.
  graphic->LoadFromFile(FileName);
  TakeGraphic(std::move(graphic));
}

std::unique_ptr<TGraphic> LoadGraphicFromBytes(const uint8_t* Data, size_t Size) {
  static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::unique_ptr<TGraphic> graphic;
  // Input shorter than two bytes matches neither test and throws.
  if (Size >= 2 && Data[0] == 'B' && Data[1] == 'M') {
    graphic = std::make_unique<TBitmap>();
  } else if (Size >= 8 && std::memcmp(Data, PngSignature, 8) == 0) {
    graphic = std::make_unique<TPngGraphic>();
  } else {
    throw EInvalidGraphic("Unknown picture format");
  }
  graphic->LoadFromBytes(Data, Size);
  return graphic;
}

namespace {

// Collects what a graphic saves.
class TStringStream final : public TStream {
 public:
  // Read returns nothing, and Seek ignores its arguments and reports the size, so the stream only
  // takes writes.
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* Buffer, int32_t Count) override {
    Data.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(Data.size()); }
  std::string Data;
};

const uint8_t* Bytes(const std::string& S, size_t Offset) {
  // Points into S's buffer; it is valid only while S lives and is not modified.
  return reinterpret_cast<const uint8_t*>(S.data()) + Offset;
}

}  // namespace

std::string TPicture::Data() const {
  if (!FGraphic) return {};
  const auto* bitmap = dynamic_cast<const TBitmap*>(FGraphic.get());
  if (bitmap == nullptr) throw EWriteError("Only bitmap pictures can be stored in a form");
  TStringStream bmp;
  bitmap->SaveToStream(bmp);
  std::string out = "\x07TBitmap";
  const auto size = static_cast<uint32_t>(bmp.Data.size());
  // Writes the size least significant byte first: 1000 bytes gives E8 03 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  return out + bmp.Data;
}

void TPicture::SetData(const std::string& Value) {
  if (Value.empty()) return TakeGraphic(nullptr);
  const size_t nameLength = static_cast<uint8_t>(Value[0]);
  // The first byte is read unsigned, so names of up to 255 bytes are allowed.
  if (Value.size() < 1 + nameLength) throw EReadError("Picture data is cut short");
  const std::string className = Value.substr(1, nameLength);
  size_t at = 1 + nameLength;
  std::unique_ptr<TGraphic> graphic;
  size_t size = Value.size() - at;
  if (SameText(className, "TBitmap")) {
    if (size < 4) throw EReadError("Picture data is cut short");
    const uint8_t* p = Bytes(Value, at);
    const uint32_t declared =
        uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    at += 4;
    size -= 4;
    // A declared count smaller than what remains leaves the trailing bytes unread; a larger one
    // throws.
    if (declared > size) throw EReadError("Picture data is cut short");
    size = declared;
    graphic = std::make_unique<TBitmap>();
  } else if (SameText(className, "TPngGraphic")) {
    // A PNG has no count field: every byte after the name is passed to the decoder.
    graphic = std::make_unique<TPngGraphic>();
  } else {
    throw EReadError("Unknown picture class " + className);
  }
  try {
    graphic->LoadFromBytes(Bytes(Value, at), size);
  } catch (const EInvalidGraphic& e) {
    // Decoder errors are rethrown as read errors, so readers of the stored form see a single kind
    // of exception.
    throw EReadError(e.Message());
  }
  TakeGraphic(std::move(graphic));
}

// The picture's own stored form, without its class name.
std::string BitmapData(const TBitmap& Bitmap) {
  // An empty bitmap gives an empty string, which BitmapFromData turns back into null.
  if (Bitmap.Width() == 0 || Bitmap.Height() == 0) return {};
  TPicture picture;
  picture.SetGraphic(&Bitmap);
  // Drops the length byte and the class name, keeping the 4-byte count and the bitmap bytes.
  return picture.Data().substr(1 + std::strlen("TBitmap"));
}

std::unique_ptr<TBitmap> BitmapFromData(const std::string& Data) {
  if (Data.empty()) return nullptr;
  TPicture picture;
  picture.SetData("\x07TBitmap" + Data);
  auto bitmap = std::make_unique<TBitmap>();
  // Copies out, because picture.Bitmap() belongs to the local picture, which dies on return.
  bitmap->Assign(picture.Bitmap());
  return bitmap;
}

namespace {

const TClassRegistration<TPicture> PictureClass("TPicture", [](TClassBuilder<TPicture>& c) {
  // Forms read and write a picture only through Data and SetData.
  c.Binary("Data", &TPicture::Data, &TPicture::SetData);
});

}  // namespace
