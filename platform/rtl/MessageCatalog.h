// A compiled message catalog (a GNU .mo file) read into memory, and its plural rule.
//
// The file: a 28-byte header of 32-bit words in the writer's byte order (the magic number
// 0x950412de tells which), the revision, the number of strings N, the offsets of two tables of N
// (length, offset) pairs, one for the original texts and one for their translations, and the
// offsets of a hash table this reader does not need. Each string is stored with a NUL after its
// length. An original of the form "context\004text" belongs to a context; a plural entry's
// original is "singular\0plural" and its translation the forms one after the other, each ended
// by a NUL. The translation of the empty original is the catalog's header, whose Plural-Forms
// line ("nplurals=2; plural=(n != 1);") chooses a form for a count.
//
// Every length and offset is checked against the file's size before it is used: bytes that are
// not a whole, well-formed catalog give no catalog at all, never a read outside them.
// A catalog is read once and then only read from, so any thread may look texts up in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

// The plural rule of a catalog's header: a C expression in n, over unsigned long, with the
// operators ?:, ||, &&, ==, !=, <, >, <=, >=, +, -, *, /, %, ! and parentheses.
class TPluralRule final {
 public:
  // The rule of Germanic languages: nplurals=2; plural=(n != 1).
  TPluralRule();

  // The rule of a header's Plural-Forms value ("nplurals=...; plural=...;"); nothing when it is
  // not one (a syntax error, a number of forms outside 1 to 100, nesting deeper than 100, more
  // than 1000 terms).
  static std::optional<TPluralRule> Parse(std::string_view Forms);

  unsigned long Count() const { return FCount; }
  // The form for N, below Count(); 0 when the expression divides by zero or chooses a form the
  // rule does not have.
  unsigned long FormFor(unsigned long N) const;

 private:
  struct TNode {
    char Op;  // 'n', '#' (a number), '?', '~' (not), or the first character of a binary operator
    char Op2 = 0;  // the second character of "==", "!=", "<=", ">=", "&&", "||"
    unsigned long Value = 0;
    int A = -1, B = -1, C = -1;  // operand nodes
  };
  friend class TPluralParser;

  std::optional<unsigned long> Evaluate(int Node, unsigned long N) const;

  unsigned long FCount = 2;
  std::vector<TNode> FNodes;  // the root is the last
};

class TMessageCatalog final {
 public:
  // The catalog the bytes of a .mo file hold (copied); nothing when they are not a whole,
  // well-formed catalog in UTF-8: a wrong magic number, a major revision above 1, a table or a
  // string beyond the end, a string without its NUL, or a header naming another character set.
  static std::optional<TMessageCatalog> Read(std::string_view Bytes);

  TMessageCatalog(TMessageCatalog&&) = default;
  TMessageCatalog& operator=(TMessageCatalog&&) = default;
  TMessageCatalog(const TMessageCatalog&) = delete;
  TMessageCatalog& operator=(const TMessageCatalog&) = delete;

  // The translation of Text (for a plural entry, its first form), or nullptr when the catalog
  // has none or an empty one. A text in a context is looked up as context + '\004' + text. The
  // result lives as long as the catalog.
  const char* Find(std::string_view Text) const;

  // The form for the count N of the plural entry whose singular is Singular, chosen by the
  // header's plural rule; nullptr when there is no such entry or it lacks that form.
  const char* FindPlural(std::string_view Singular, unsigned long N) const;

  // The number of translated texts, the header included.
  size_t Count() const { return FEntries.size(); }
  const TPluralRule& PluralRule() const { return FPlural; }
  // The bytes the catalog was read from.
  std::string_view Bytes() const { return {FBytes.data(), FBytes.size()}; }

 private:
  TMessageCatalog() = default;
  bool ReadHeader();

  std::vector<char> FBytes;
  // Original (up to its first NUL) -> translation with all its forms; both point into FBytes,
  // whose buffer a move keeps.
  std::unordered_map<std::string_view, std::string_view> FEntries;
  TPluralRule FPlural;
};
