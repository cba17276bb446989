/*
 * Turns the text form into the binary component stream. A small tokenizer keeps one current token
 * (FToken, FValue, FTokenLine), and recursive-descent methods consume it and return encoded bytes.
 * Object writes the class and name, then its properties, then its children, each list closed by a
 * zero byte. Values are written as a tag byte from the stream's value kinds followed by their
 * data. Any error throws EReadError naming the current token's line, and TNesting caps the
 * recursion of objects and lists.
 */
#include "platform/classes/FormText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/classes/Published.h"
#include "platform/classes/Streaming.h"
#include "platform/classes/ValueCodec.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Deeper nesting than any real form has; it keeps hostile text from exhausting the stack.
constexpr int MaxNesting = 200;

enum class TToken { End, Ident, Integer, Real, String, Symbol };

class TFormTextConverter {
 public:
  // Loads the first token so that Convert starts with the current token already set. The converter
  // only views the text, so the text must outlive it.
  explicit TFormTextConverter(std::string_view Text) : FText(Text) { Next(); }

  std::string Convert() {
    std::string out(FilerSignature, sizeof FilerSignature);
    out += Object();
    // Only one root object is allowed; any token after its end fails.
    if (FToken != TToken::End) Fail("Text after the last end");
    return out;
  }

 private:
  [[noreturn]] void Fail(const std::string& Why) const {
    throw EReadError("Line " + std::to_string(FTokenLine) + ": " + Why);
  }

  // The tokenizer: FToken/FValue describe the current token.
  void Next() {
    SkipBlanks();
    FTokenLine = FLine;
    FValue.clear();
    if (FPos >= FText.size()) {
      FToken = TToken::End;
      return;
    }
    const char c = FText[FPos];
    // Dots are part of identifiers, so "Font.Color" arrives as a single token.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return Identifier();
    // A sign starts a number only when a digit or $ follows it. Otherwise "-" becomes a Symbol
    // token.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
        ((c == '-' || c == '+') && FPos + 1 < FText.size() &&
         (std::isdigit(static_cast<unsigned char>(FText[FPos + 1])) || FText[FPos + 1] == '$')))
      return Number();
    if (c == '\'' || c == '#') return String();
    FToken = TToken::Symbol;
    FValue = std::string(1, c);
    ++FPos;
  }

  void SkipBlanks() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) {
      if (FText[FPos] == '\n') ++FLine;
      ++FPos;
    }
  }

  void Identifier() {
    const size_t start = FPos;
    while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) ||
                                   FText[FPos] == '_' || FText[FPos] == '.'))
      ++FPos;
    FToken = TToken::Ident;
    FValue = std::string(FText.substr(start, FPos - start));
  }

  void Number() {
    const size_t start = FPos;
    if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
    // After $, only hex digits are taken, and '.' or 'e' end the number instead of making it Real.
    const bool hex = FPos < FText.size() && FText[FPos] == '$';
    if (hex) ++FPos;
    FToken = TToken::Integer;
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (hex ? std::isxdigit(static_cast<unsigned char>(c))
              : std::isdigit(static_cast<unsigned char>(c))) {
        ++FPos;
      } else if (!hex && (c == '.' || c == 'e' || c == 'E')) {
        FToken = TToken::Real;
        ++FPos;
        if ((c == 'e' || c == 'E') && FPos < FText.size() &&
            (FText[FPos] == '-' || FText[FPos] == '+'))
          ++FPos;
      } else {
        break;
      }
    }
    FValue = std::string(FText.substr(start, FPos - start));
  }

  // Quoted parts and #codes, joined directly and across "+".
  void String() {
    FToken = TToken::String;
    for (;;) {
      if (FPos < FText.size() && FText[FPos] == '\'') {
        QuotedPart();
      } else if (FPos < FText.size() && FText[FPos] == '#') {
        CharacterCode();
      } else {
        // The position and line are saved because the blanks skipped while looking for '+' belong
        // to the next token. Restoring them keeps that token's line right.
        const size_t here = FPos, line = FLine;
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == '+') {
          ++FPos;
          SkipBlanks();
          if (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#')) continue;
          // The error points at the line after the '+', where the missing string was expected.
          FTokenLine = FLine;
          Fail("A string is expected after +");
        }
        FPos = here;
        FLine = line;
        return;
      }
    }
  }

  void QuotedPart() {
    ++FPos;
    for (;;) {
      // A string may not run past the end of its line.
      if (FPos >= FText.size() || FText[FPos] == '\n') Fail("Unterminated string");
      if (FText[FPos] == '\'') {
        // A doubled quote inside a quoted part stands for one quote character, so 'it''s' reads as
        // it's.
        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
          FValue += '\'';
          FPos += 2;
          continue;
        }
        ++FPos;
        return;
      }
      FValue += FText[FPos++];
    }
  }

  void CharacterCode() {
    ++FPos;
    const bool hex = FPos < FText.size() && FText[FPos] == '$';
    if (hex) ++FPos;
    const size_t start = FPos;
    while (FPos < FText.size() && (hex ? std::isxdigit(static_cast<unsigned char>(FText[FPos]))
                                       : std::isdigit(static_cast<unsigned char>(FText[FPos]))))
      ++FPos;
    const std::string digits(FText.substr(start, FPos - start));
    // With at most 8 digits, strtoul cannot exceed 32 bits: 99999999 decimal or $FFFFFFFF hex. The
    // range check below then rejects code points above $10FFFF.
    if (digits.empty() || digits.size() > 8) Fail("Invalid character code");
    const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    if (code > 0x10FFFF) Fail("Invalid character code #" + digits);
    AppendUtf8(FValue, static_cast<uint32_t>(code));
  }

  // A Symbol token always holds exactly one character, so FValue[0] is always present.
  bool IsSymbol(char c) const { return FToken == TToken::Symbol && FValue[0] == c; }
  void Expect(char c) {
    if (!IsSymbol(c)) Fail(std::string("'") + c + "' expected");
    Next();
  }
  std::string ExpectIdent(const char* What) {
    if (FToken != TToken::Ident) Fail(std::string(What) + " expected");
    std::string s = FValue;
    Next();
    return s;
  }
  bool AtKeyword(const char* Word) const {
    return FToken == TToken::Ident && SameName(FValue, Word);
  }

  // Output helpers.
  static void ShortString(std::string& Out, const std::string& s, int Line) {
    if (s.size() > 255)
      throw EReadError("Line " + std::to_string(Line) + ": Name or identifier too long");
    Out += static_cast<char>(s.size());
    Out += s;
  }
  // Writes the low Size bytes, low byte first: 300 with Size 2 gives $2C, $01.
  static void UInt(std::string& Out, uint64_t v, int Size) {
    for (int i = 0; i < Size; ++i) Out += static_cast<char>(v >> (8 * i));
  }

  std::string Object() {
    const TNesting nesting(*this);
    // The prefix byte is $F0 ORed with the flags: 1 for inherited, 4 for inline. A plain object
    // writes no prefix byte.
    int flags = 0;
    if (AtKeyword("inherited"))
      flags = 1;
    else if (AtKeyword("inline"))
      flags = 4;
    else if (!AtKeyword("object"))
      Fail("object expected");
    Next();
    std::string name = ExpectIdent("Component name"), className;
    // "object TButton" with no colon names only the class, so an empty name is written with length
    // 0.
    if (IsSymbol(':')) {
      Next();
      className = ExpectIdent("Class name");
    } else {
      className = std::move(name);
      name.clear();
    }
    std::string out;
    if (flags != 0) out += static_cast<char>(0xF0 | flags);
    ShortString(out, className, FTokenLine);
    ShortString(out, name, FTokenLine);
    // Properties and children are gathered apart so that properties always precede children in the
    // stream, whatever order the text uses.
    std::string properties, children;
    while (!AtKeyword("end")) {
      if (FToken == TToken::End) Fail("end expected");
      if (AtKeyword("object") || AtKeyword("inherited") || AtKeyword("inline"))
        children += Object();
      else
        properties += Property();
    }
    Next();
    return out + properties + '\0' + children + '\0';
  }

  std::string Property() {
    // Captured before ExpectIdent moves on, so a too-long name reports the line it stands on.
    const int line = FTokenLine;
    std::string out;
    ShortString(out, ExpectIdent("Property name"), line);
    Expect('=');
    out += Value();
    return out;
  }

  std::string Value() {
    std::string out;
    switch (FToken) {
      case TToken::Integer:
        IntegerValue(out);
        break;
      case TToken::Real:
        RealValue(out);
        break;
      case TToken::String:
        StringValue(out);
        break;
      case TToken::Ident:
        IdentValue(out);
        break;
      case TToken::Symbol:
        // Composite values read their own closing symbol and the token after it, so they return
        // here directly. Fail never returns, so no case falls through.
        if (IsSymbol('[')) return SetValue();
        if (IsSymbol('{')) return BinaryValue();
        if (IsSymbol('(')) return ListValue();
        if (IsSymbol('<')) Fail("Collections are not supported");
        Fail("Invalid property value '" + FValue + "'");
      case TToken::End:
        Fail("Property value expected");
    }
    Next();
    return out;
  }

  void IntegerValue(std::string& Out) {
    std::string digits = FValue;
    bool negative = false;
    // The sign is removed first so that strtoull sees only the digits.
    if (digits[0] == '-' || digits[0] == '+') {
      negative = digits[0] == '-';
      digits.erase(0, 1);
    }
    const bool hex = digits[0] == '$';
    if (hex) digits.erase(0, 1);
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // A negative value may reach $8000000000000000 in magnitude, so -9223372036854775808 becomes
    // INT64_MIN when the sign is applied below.
    if (digits.empty() || *end != '\0' || errno == ERANGE ||
        magnitude > (negative ? 0x8000000000000000ull : 0xFFFFFFFFFFFFFFFFull))
      Fail("Invalid integer " + FValue);
    // $FFFFFFFF is the 32-bit pattern it spells, as colours are written.
    int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    // For example, $FFFFFFFF has magnitude $FFFFFFFF, which becomes int32 -1. That fits the int8
    // range, so it is written as vaInt8 with the single byte $FF.
    if (hex && !negative && magnitude <= 0xFFFFFFFFull) v = static_cast<int32_t>(magnitude);
    // The narrowest tag that holds the value wins: 320 becomes vaInt16 with bytes $40, $01.
    if (v >= INT8_MIN && v <= INT8_MAX) {
      Out += static_cast<char>(vaInt8);
      UInt(Out, static_cast<uint64_t>(v), 1);
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
      Out += static_cast<char>(vaInt16);
      UInt(Out, static_cast<uint64_t>(v), 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
      Out += static_cast<char>(vaInt32);
      UInt(Out, static_cast<uint64_t>(v), 4);
    } else {
      Out += static_cast<char>(vaInt64);
      UInt(Out, static_cast<uint64_t>(v), 8);
    }
  }

  void RealValue(std::string& Out) {
    char* end = nullptr;
    // The whole token must be consumed. An exponent with no digits, such as "1e", is left over and
    // fails.
    const double v = std::strtod(FValue.c_str(), &end);
    if (*end != '\0') Fail("Invalid number " + FValue);
    Out += static_cast<char>(vaExtended);
    Out += DoubleToExtended(v);
  }

  void StringValue(std::string& Out) {
    const std::string& s = FValue;
    // Any byte with the high bit set means the string is non-ASCII text from a code or the source,
    // and it is written as vaUTF8String with a 4-byte length. Pure ASCII of 255 bytes or fewer
    // gets vaString with a 1-byte length: 'Rec'#13#10'ord' has 8 bytes.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii && s.size() <= 255) {
      Out += static_cast<char>(vaString);
      Out += static_cast<char>(s.size());
    } else {
      Out += static_cast<char>(ascii ? vaLString : vaUTF8String);
      UInt(Out, s.size(), 4);
    }
    Out += s;
  }

  void IdentValue(std::string& Out) {
    // True, False and nil match in any case. Any other identifier is written as a name.
    if (SameName(FValue, "True")) {
      Out += static_cast<char>(vaTrue);
    } else if (SameName(FValue, "False")) {
      Out += static_cast<char>(vaFalse);
    } else if (SameName(FValue, "nil")) {
      Out += static_cast<char>(vaNil);
    } else {
      Out += static_cast<char>(vaIdent);
      ShortString(Out, FValue, FTokenLine);
    }
  }

  std::string SetValue() {
    std::string out(1, static_cast<char>(vaSet));
    Next();
    // "[]" gives an empty set. A trailing comma fails, because ExpectIdent then finds ']'.
    if (!IsSymbol(']')) {
      for (;;) {
        const int line = FTokenLine;
        ShortString(out, ExpectIdent("Set element"), line);
        if (IsSymbol(']')) break;
        Expect(',');
      }
    }
    Next();
    // The zero byte is the empty name that ends the set's element list.
    out += '\0';
    return out;
  }

  // Hex digits up to the closing brace, read straight from the text: runs of digits may be
  // split anywhere by blanks and line breaks.
  std::string BinaryValue() {
    // The tokenizer has already stepped past '{', so the raw read starts inside the braces. Digits
    // pair up high then low: "{ 0A0B 0C }" gives the 3 bytes $0A, $0B, $0C.
    std::string data;
    int high = -1;
    for (;;) {
      if (FPos >= FText.size()) Fail("Unterminated binary data");
      const char c = FText[FPos++];
      if (c == '}') break;
      if (c == '\n') ++FLine;
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        FTokenLine = FLine;
        Fail("Invalid binary data");
      }
      const int digit = std::isdigit(static_cast<unsigned char>(c))
                            ? c - '0'
                            : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
      if (high < 0) {
        high = digit;
      } else {
        data += static_cast<char>(high * 16 + digit);
        high = -1;
      }
    }
    if (high >= 0) Fail("Odd number of hex digits in binary data");
    std::string out(1, static_cast<char>(vaBinary));
    UInt(out, data.size(), 4);
    // This loads the token after '}', since the raw read bypassed the tokenizer.
    Next();
    return out + data;
  }

  std::string ListValue() {
    const TNesting nesting(*this);
    std::string out(1, static_cast<char>(vaList));
    Next();
    while (!IsSymbol(')')) {
      if (FToken == TToken::End) Fail("')' expected");
      out += Value();
      // Commas between elements are optional, so "(1 2)" and "(1, 2)" give the same list.
      if (IsSymbol(',')) Next();
    }
    Next();
    out += '\0';
    return out;
  }

  // The depth is counted per object or list, and the destructor gives the level back when that
  // object or list is done.
  struct TNesting {
    explicit TNesting(TFormTextConverter& C) : Converter(C) {
      if (++Converter.FDepth > MaxNesting) Converter.Fail("Nested too deeply");
    }
    ~TNesting() { --Converter.FDepth; }
    TFormTextConverter& Converter;
  };

  std::string_view FText;
  int FDepth = 0;
  size_t FPos = 0;
  // FLine follows the scan position, while FTokenLine is the line where the current token began,
  // and errors use FTokenLine.
  int FLine = 1;
  TToken FToken = TToken::End;
  std::string FValue;
  int FTokenLine = 1;
};

}  // namespace

std::string ObjectTextToBinary(std::string_view Text) {
  return TFormTextConverter(Text).Convert();
}
