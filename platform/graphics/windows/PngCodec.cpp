// The PNG codec through the Windows Imaging Component. The file's structure (signature, chunk
// lengths and checksums, the declared size) is checked here before the decoder sees it, so that
// every decoder refuses the same files for the same reasons and no pixels are made for a size
// that is refused.
#include "platform/graphics/PngCodec.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Png.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/rtl/WinApi.h"
#include "platform/rtl/windows/Com.h"

#include <wincodec.h>

namespace {

// Formats a failed HRESULT as eight hex digits for the error texts.
std::string HresultText(HRESULT Result) {
  return Format("error 0x%08lX", static_cast<unsigned long>(Result));
}

// This is the decoder's failure path, reported through png_detail::Invalid with the step and the
// code. Factory takes either this or CheckWrite, so one creation routine serves both directions.
void Check(HRESULT Result, const char* What) {
  if (FAILED(Result)) png_detail::Invalid(std::string(What) + " (" + HresultText(Result) + ")");
}

void CheckWrite(HRESULT Result, const char* What) {
  if (FAILED(Result))
    throw EInvalidGraphic(std::string("Cannot write PNG image: ") + What + " (" +
                          HresultText(Result) + ")");
}

// Creates the in-process imaging factory. Both callers start COM on the thread through TComScope
// before calling.
TComPtr<IWICImagingFactory> Factory(void (*Fail)(HRESULT, const char*)) {
  TComPtr<IWICImagingFactory> factory;
  Fail(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                        IID_IWICImagingFactory, factory.OutVoid()),
       "the imaging component is not available");
  return factory;
}

constexpr std::array<uint8_t, 8> Signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads a big-endian 32-bit value: the byte order of chunk lengths, header sizes and checksums. P
// needs four readable bytes.
uint32_t Be32(const uint8_t* P) {
  return (uint32_t{P[0]} << 24) | (uint32_t{P[1]} << 16) | (uint32_t{P[2]} << 8) | P[3];
}

// A table-driven CRC over Data; the table is built once, on the first call. The all-ones start and
// the final inversion are part of the checksum each chunk carries.
uint32_t Crc32(const uint8_t* Data, size_t Size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < Size; ++i) crc = table[(crc ^ Data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Walks the chunks from the signature to IEND: each lies within the data and has a good
// checksum, the header comes first and declares a size the picture may have.
void CheckStructure(const uint8_t* Data, size_t Size) {
  // A null Data arrives here with Size 0, so the length test refuses it before memcmp reads
  // anything.
  if (Size < Signature.size() || std::memcmp(Data, Signature.data(), Signature.size()) != 0)
    png_detail::Invalid("not a PNG file");
  size_t at = Signature.size();
  bool first = true;
  for (;;) {
    // Each chunk takes 12 bytes besides its data: length, type and CRC, 4 bytes each. The test
    // subtracts from Size rather than adding to at, which cannot wrap, because at never passes
    // Size.
    if (Size - at < 12) png_detail::Invalid("the file is cut short");
    const uint32_t length = Be32(Data + at);
    const uint8_t* type = Data + at + 4;
    // For example, with Size 100 and at 33 (just after a 13-byte header), a length above 55 is
    // refused.
    if (length > Size - at - 12) png_detail::Invalid("the file is cut short");
    const std::string name(reinterpret_cast<const char*>(type), 4);
    // The CRC covers the type and the data but not the length, and it sits right after the data.
    if (Crc32(type, length + 4) != Be32(type + 4 + length))
      png_detail::Invalid(name + ": CRC error");
    if (first) {
      // IHDR data starts with the width and then the height, 4 bytes each, so the size is refused
      // from the header alone, before WIC parses anything.
      if (name != "IHDR" || length != 13) png_detail::Invalid("the file has no header");
      png_detail::CheckDeclaredSize(Be32(type + 4), Be32(type + 8), Size);
      first = false;
    }
    // Widened to size_t so that 12 + length cannot wrap in 32 bits.
    at += 12 + size_t{length};
    // Bytes after IEND are not examined.
    if (name == "IEND") return;
  }
}

}  // namespace

TArgbImage DecodePng(const uint8_t* Data, size_t Size) {
  // Treating a null pointer as empty lets CheckStructure refuse it as not a PNG file.
  if (Data == nullptr) Size = 0;
  CheckStructure(Data, Size);
  // InitializeFromMemory takes a DWORD length, so a larger input is refused rather than cut short.
  if (Size > std::numeric_limits<DWORD>::max()) png_detail::Invalid("the file is too large");
  const TComScope com;
  if (!com.Usable()) png_detail::Invalid("COM cannot start on this thread");
  const TComPtr<IWICImagingFactory> factory = Factory(Check);

  TComPtr<IWICStream> stream;
  Check(factory->CreateStream(stream.Out()), "no stream");
  // The stream only reads the bytes.
  Check(stream->InitializeFromMemory(const_cast<BYTE*>(Data), static_cast<DWORD>(Size)),
        "no stream");
  TComPtr<IWICBitmapDecoder> decoder;
  Check(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.Out()), "no decoder");
  Check(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand),
        "the decoder refused it");
  TComPtr<IWICBitmapFrameDecode> frame;
  Check(decoder->GetFrame(0, frame.Out()), "the decoder found no image");
  UINT width = 0, height = 0;
  Check(frame->GetSize(&width, &height), "the decoder found no size");
  // The size is checked again, this time as WIC read it.
  png_detail::CheckDeclaredSize(width, height, Size);
  TComPtr<IWICFormatConverter> converter;
  Check(factory->CreateFormatConverter(converter.Out()), "no converter");
  Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom),
        "its pixels cannot be converted");

  TArgbImage out;
  out.Width = static_cast<int>(width);
  out.Height = static_cast<int>(height);
  // The buffer holds one word per pixel. CopyPixels gets a stride of width*4 bytes and a buffer of
  // exactly Pixels.size()*4 bytes.
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  // BGRA in memory is one 0xAARRGGBB word per pixel, with straight alpha.
  Check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(out.Pixels.size() * 4),
                              reinterpret_cast<BYTE*>(out.Pixels.data())),
        "the image data is damaged");
  png_detail::Premultiply(out.Pixels);
  return out;
}

std::vector<uint8_t> EncodePng(const TArgbImage& Image) {
  png_detail::CheckWritable(Image);
  // A non-const copy, because WritePixels takes a non-const byte pointer.
  std::vector<uint32_t> straight = png_detail::StraightAlpha(Image.Pixels);
  const TComScope com;
  // E_FAIL only gives CheckWrite a code to raise with.
  if (!com.Usable()) CheckWrite(E_FAIL, "COM cannot start on this thread");
  const TComPtr<IWICImagingFactory> factory = Factory(CheckWrite);

  TComPtr<IStream> stream;
  // A growable memory stream; TRUE frees its memory when the stream is released.
  CheckWrite(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), "no stream");
  TComPtr<IWICBitmapEncoder> encoder;
  CheckWrite(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out()), "no encoder");
  CheckWrite(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "no encoder");
  TComPtr<IWICBitmapFrameEncode> frame;
  TComPtr<IPropertyBag2> options;
  CheckWrite(encoder->CreateNewFrame(frame.Out(), options.Out()), "no frame");
  CheckWrite(frame->Initialize(options.Get()), "no frame");
  const UINT width = static_cast<UINT>(Image.Width), height = static_cast<UINT>(Image.Height);
  CheckWrite(frame->SetSize(width, height), "the size");
  // 8-bit RGBA in the file: the encoder takes BGRA words as they are.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // SetPixelFormat may replace the request with a format the encoder supports, so the result is
  // compared; BGRA words written in another format would be misread.
  CheckWrite(frame->SetPixelFormat(&format), "the pixel format");
  if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA))
    CheckWrite(E_FAIL, "the encoder takes no 32-bit pixels with alpha");
  CheckWrite(frame->WritePixels(height, width * 4, static_cast<UINT>(straight.size() * 4),
                                reinterpret_cast<BYTE*>(straight.data())),
             "the pixels");
  CheckWrite(frame->Commit(), "the frame");
  CheckWrite(encoder->Commit(), "the file");

  STATSTG stat{};
  CheckWrite(stream->Stat(&stat, STATFLAG_NONAME), "the stream's size");
  // Read takes a ULONG count, so a larger stream is refused.
  if (stat.cbSize.QuadPart > std::numeric_limits<ULONG>::max())
    CheckWrite(E_OUTOFMEMORY, "the file is too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  // Writing left the position past the data; the stream is seeked back to the start so that Read
  // returns the encoded bytes.
  CheckWrite(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), "the stream");
  ULONG read = 0;
  CheckWrite(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), "the stream");
  // Trimmed to what Read delivered.
  bytes.resize(read);
  return bytes;
}
