#include "platform/rtl/MessageCatalog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

constexpr uint32_t MoMagic = 0x950412de;
constexpr size_t MoHeaderSize = 28;
constexpr unsigned long MostPluralForms = 100;
constexpr int DeepestNesting = 100;
// Bounds the evaluation's recursion too: a long chain like n+n+...+n nests one node per term.
constexpr size_t MostRuleNodes = 1000;

uint32_t Swapped(uint32_t Word) {
  return (Word >> 24) | ((Word >> 8) & 0xff00) | ((Word << 8) & 0xff0000) | (Word << 24);
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() &&
         std::equal(Prefix.begin(), Prefix.end(), Text.begin(), [](char A, char B) {
           return std::tolower(static_cast<unsigned char>(A)) ==
                  std::tolower(static_cast<unsigned char>(B));
         });
}

// The value of the header field Name ("Plural-Forms"), up to the end of its line; nothing when
// the header has no such line.
std::optional<std::string_view> HeaderField(std::string_view Header, std::string_view Name) {
  while (!Header.empty()) {
    const size_t end = std::min(Header.find('\n'), Header.size());
    std::string_view line = Header.substr(0, end);
    Header.remove_prefix(std::min(end + 1, Header.size()));
    if (StartsWithNoCase(line, Name) && line.size() > Name.size() && line[Name.size()] == ':')
      return line.substr(Name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

// A recursive-descent parser of the plural expression into the rule's nodes; each level of the
// grammar a function, from the conditional down to a number, n or a parenthesis.
class TPluralParser {
 public:
  TPluralParser(std::string_view Text, TPluralRule& Rule) : FText(Text), FRule(Rule) {}

  // The whole text as one expression; false on a syntax error or too deep a nesting.
  bool ParseAll() {
    const int root = Conditional();
    Skip();
    return root >= 0 && FPos == FText.size() && root == static_cast<int>(FRule.FNodes.size()) - 1;
  }

 private:
  void Skip() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }
  bool Take(std::string_view Token) {
    Skip();
    if (FText.substr(FPos, Token.size()) != Token) return false;
    FPos += Token.size();
    return true;
  }
  int Add(TPluralRule::TNode Node) {
    if (FRule.FNodes.size() >= MostRuleNodes) return -1;
    FRule.FNodes.push_back(Node);
    return static_cast<int>(FRule.FNodes.size()) - 1;
  }
  int Binary(std::string_view Op, int A, int B) {
    if (A < 0 || B < 0) return -1;
    return Add({Op[0], Op.size() > 1 ? Op[1] : '\0', 0, A, B});
  }

  int Conditional() {
    if (++FDepth > DeepestNesting) return -1;
    int node = Or();
    if (node >= 0 && Take("?")) {
      const int yes = Conditional();
      if (yes < 0 || !Take(":")) return -1;
      const int no = Conditional();
      node = no < 0 ? -1 : Add({'?', 0, 0, node, yes, no});
    }
    --FDepth;
    return node;
  }
  // A left-associative level of the grammar: Next, then any number of Next joined by one of Ops,
  // tried in their order (a longer operator before its prefix: "<=" before "<").
  int LeftAssociative(std::initializer_list<std::string_view> Ops, int (TPluralParser::*Next)()) {
    int node = (this->*Next)();
    for (bool joined = true; node >= 0 && joined;) {
      joined = false;
      for (std::string_view op : Ops)
        if (Take(op)) {
          node = Binary(op, node, (this->*Next)());
          joined = true;
          break;
        }
    }
    return node;
  }
  int Or() { return LeftAssociative({"||"}, &TPluralParser::And); }
  int And() { return LeftAssociative({"&&"}, &TPluralParser::Equality); }
  int Equality() { return LeftAssociative({"==", "!="}, &TPluralParser::Relation); }
  int Relation() { return LeftAssociative({"<=", ">=", "<", ">"}, &TPluralParser::Sum); }
  int Sum() { return LeftAssociative({"+", "-"}, &TPluralParser::Product); }
  int Product() { return LeftAssociative({"*", "/", "%"}, &TPluralParser::Unary); }
  int Unary() {
    if (++FDepth > DeepestNesting) return -1;
    int node;
    if (Take("!")) {
      const int operand = Unary();
      node = operand < 0 ? -1 : Add({'~', 0, 0, operand});
    } else {
      node = Primary();
    }
    --FDepth;
    return node;
  }
  int Primary() {
    Skip();
    if (Take("(")) {
      const int inner = Conditional();
      return inner >= 0 && Take(")") ? inner : -1;
    }
    if (Take("n")) return Add({'n'});
    if (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) {
      // Counted in 64 bits: unsigned long has 32 on Windows, and a longer number is refused
      // rather than wrapped.
      uint64_t value = 0;
      while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) {
        value = value * 10 + static_cast<uint64_t>(FText[FPos++] - '0');
        if (value > 0xffffffffU) return -1;
      }
      return Add({'#', 0, static_cast<unsigned long>(value)});
    }
    return -1;
  }

  std::string_view FText;
  size_t FPos = 0;
  int FDepth = 0;
  TPluralRule& FRule;
};

TPluralRule::TPluralRule() {
  FNodes = {{'n'}, {'#', 0, 1}, {'!', '=', 0, 0, 1}};
}

std::optional<TPluralRule> TPluralRule::Parse(std::string_view Forms) {
  // "nplurals=<count>; plural=<expression>;" with spaces allowed around the parts.
  const size_t count = Forms.find("nplurals=");
  const size_t plural = Forms.find("plural=", count == std::string_view::npos ? 0 : count + 9);
  if (count == std::string_view::npos || plural == std::string_view::npos) return std::nullopt;
  TPluralRule rule;
  rule.FNodes.clear();
  std::string_view number = Forms.substr(count + 9);
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.front())))
    number.remove_prefix(1);
  rule.FCount = 0;
  size_t digits = 0;
  while (digits < number.size() && std::isdigit(static_cast<unsigned char>(number[digits])) &&
         rule.FCount <= MostPluralForms)
    rule.FCount = rule.FCount * 10 + static_cast<unsigned long>(number[digits++] - '0');
  if (digits == 0 || rule.FCount < 1 || rule.FCount > MostPluralForms) return std::nullopt;
  std::string_view expression = Forms.substr(plural + 7);
  expression = expression.substr(0, expression.find(';'));
  if (!TPluralParser(expression, rule).ParseAll()) return std::nullopt;
  return rule;
}

unsigned long TPluralRule::FormFor(unsigned long N) const {
  const std::optional<unsigned long> form = Evaluate(static_cast<int>(FNodes.size()) - 1, N);
  return form && *form < FCount ? *form : 0;
}

std::optional<unsigned long> TPluralRule::Evaluate(int Node, unsigned long N) const {
  const TNode& node = FNodes[static_cast<size_t>(Node)];
  switch (node.Op) {
    case 'n':
      return N;
    case '#':
      return node.Value;
    case '~': {
      const auto a = Evaluate(node.A, N);
      return a ? std::optional<unsigned long>(*a == 0) : std::nullopt;
    }
    case '?': {
      const auto condition = Evaluate(node.A, N);
      if (!condition) return std::nullopt;
      return Evaluate(*condition != 0 ? node.B : node.C, N);
    }
    default:
      break;
  }
  const auto a = Evaluate(node.A, N);
  if (!a) return std::nullopt;
  // The logical operators do not evaluate their right side when the left decides.
  if (node.Op == '|' && *a != 0) return 1;
  if (node.Op == '&' && *a == 0) return 0;
  const auto b = Evaluate(node.B, N);
  if (!b) return std::nullopt;
  switch (node.Op) {
    case '|':
    case '&':
      return *b != 0;
    case '=':
      return *a == *b;
    case '!':
      return *a != *b;
    case '<':
      return node.Op2 == '=' ? *a <= *b : *a < *b;
    case '>':
      return node.Op2 == '=' ? *a >= *b : *a > *b;
    case '+':
      return *a + *b;
    case '-':
      return *a - *b;
    case '*':
      return *a * *b;
    case '/':
      return *b == 0 ? std::nullopt : std::optional<unsigned long>(*a / *b);
    case '%':
      return *b == 0 ? std::nullopt : std::optional<unsigned long>(*a % *b);
    default:
      return std::nullopt;
  }
}

std::optional<TMessageCatalog> TMessageCatalog::Read(std::string_view Bytes) {
  if (Bytes.size() < MoHeaderSize) return std::nullopt;
  TMessageCatalog catalog;
  catalog.FBytes.assign(Bytes.begin(), Bytes.end());
  const char* data = catalog.FBytes.data();
  const uint64_t size = catalog.FBytes.size();

  uint32_t magic;
  std::memcpy(&magic, data, 4);
  if (magic != MoMagic && magic != Swapped(MoMagic)) return std::nullopt;
  const bool swap = magic != MoMagic;
  const auto word = [&](uint64_t Offset) {
    uint32_t value;
    std::memcpy(&value, data + Offset, 4);
    return swap ? Swapped(value) : value;
  };
  if ((word(4) >> 16) > 1) return std::nullopt;  // a major revision this reader does not know
  const uint64_t count = word(8), originals = word(12), translations = word(16);
  if (originals + count * 8 > size || translations + count * 8 > size) return std::nullopt;

  // A string of the table at Table: its length and offset, with room for its NUL.
  const auto string = [&](uint64_t Table, uint64_t Index) -> std::optional<std::string_view> {
    const uint64_t length = word(Table + Index * 8), offset = word(Table + Index * 8 + 4);
    if (offset + length >= size || data[offset + length] != '\0') return std::nullopt;
    return std::string_view(data + offset, length);
  };
  catalog.FEntries.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const auto original = string(originals, i);
    const auto translation = string(translations, i);
    if (!original || !translation) return std::nullopt;
    // Keyed by the singular alone: a plural entry is found by the text TrN is given first.
    const std::string_view key = original->substr(0, original->find('\0'));
    catalog.FEntries.emplace(key, *translation);
  }
  if (!catalog.ReadHeader()) return std::nullopt;
  return catalog;
}

bool TMessageCatalog::ReadHeader() {
  const auto header = FEntries.find(std::string_view());
  if (header == FEntries.end()) return true;
  if (const auto type = HeaderField(header->second, "Content-Type")) {
    const size_t charset = type->find("charset=");
    if (charset != std::string_view::npos) {
      const std::string_view name = type->substr(charset + 8);
      if (!StartsWithNoCase(name, "UTF-8") && !StartsWithNoCase(name, "ASCII")) return false;
    }
  }
  // A rule that cannot be read leaves the Germanic one, as gettext does.
  if (const auto forms = HeaderField(header->second, "Plural-Forms"))
    if (auto rule = TPluralRule::Parse(*forms)) FPlural = std::move(*rule);
  return true;
}

const char* TMessageCatalog::Find(std::string_view Text) const {
  if (Text.empty()) return nullptr;
  const auto found = FEntries.find(Text);
  if (found == FEntries.end() || found->second.empty() || found->second.front() == '\0')
    return nullptr;
  return found->second.data();
}

const char* TMessageCatalog::FindPlural(std::string_view Singular, unsigned long N) const {
  if (Singular.empty()) return nullptr;
  const auto found = FEntries.find(Singular);
  if (found == FEntries.end()) return nullptr;
  std::string_view forms = found->second;
  for (unsigned long form = FPlural.FormFor(N); form > 0; --form) {
    const size_t end = forms.find('\0');
    if (end == std::string_view::npos) return nullptr;
    forms.remove_prefix(end + 1);
  }
  if (forms.empty() || forms.front() == '\0') return nullptr;
  return forms.data();
}
