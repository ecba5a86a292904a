// A strict reader of JSON text (RFC 8259) for the tests of run.json: it
// accepts exactly the grammar (no trailing commas, no bare control
// characters in strings, no leading zeros, valid escapes and UTF-8) and
// builds a tree of values. Independent of the writer it checks.
#ifndef GAUGE_SIM_TEST_JSON_H
#define GAUGE_SIM_TEST_JSON_H

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace json {

// Turns a complete JSON text into a tree of nodes that a test can query by key or index. Parse
// hands the text to a Parser, whose Document, Element and Plain descend recursively, sharing one
// byte position that only moves forward, and return each finished node by value. Any breach of the
// grammar throws std::runtime_error with the byte position, so a partial tree is never returned.
// The lookups throw too when the kind, key or index does not fit, and the references they return
// stay valid only while the tree lives.
struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Value> array;
  std::vector<std::pair<std::string, Value>> members;  // in the order written

  // On a node that is not an object members is empty, so the answer is false and nothing is
  // thrown, unlike the lookup by key.
  bool Has(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return true;
    return false;
  }
  // Duplicate keys are all kept in members; this returns the first of them.
  const Value& operator[](const std::string& key) const {
    if (kind != kObject) throw std::runtime_error("not an object, looking for \"" + key + "\"");
    for (const auto& m : members)
      if (m.first == key) return m.second;
    throw std::runtime_error("no member \"" + key + "\"");
  }
  const Value& operator[](size_t i) const {
    if (kind != kArray || i >= array.size()) throw std::runtime_error("no array element " + std::to_string(i));
    return array[i];
  }
  // Empty for an empty array and also for a node that is not an array, since the kind of the node
  // itself is not checked.
  std::vector<std::string> Strings() const {
    std::vector<std::string> v;
    for (const Value& e : array) {
      if (e.kind != kString) throw std::runtime_error("array element is not a string");
      v.push_back(e.string);
    }
    return v;
  }
};

// Keeps a reference to the text, which must outlive the parser; the values it returns own their
// strings.
class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  Value Document() {
    // Element has already skipped trailing white space, so any byte left over is a second value or
    // garbage.
    Value v = Element();
    if (pos_ != s_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(pos_));
  }
  void Space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  // Also false at the end of the text, so callers can test for an optional character without a
  // bounds check.
  bool Eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Eat(c)) Fail(std::string("expected '") + c + "'");
  }
  void Word(const char* w) {
    for (const char* p = w; *p; ++p) Expect(*p);
  }

  Value Element() {
    Space();
    Value v = Plain();
    Space();
    return v;
  }

  // Chooses the production from the first byte alone and expects white space to be skipped
  // already; Element does that.
  Value Plain() {
    if (pos_ >= s_.size()) Fail("unexpected end");
    Value v;
    const char c = s_[pos_];
    if (c == '{') {
      v.kind = Value::kObject;
      ++pos_;
      Space();
      // The empty object is settled before the loop. After a comma the loop insists on a key,
      // which is how {"a":1,} is refused.
      if (Eat('}')) return v;
      do {
        Space();
        if (pos_ >= s_.size() || s_[pos_] != '"') Fail("expected a key");
        std::string key = String();
        Space();
        Expect(':');
        v.members.emplace_back(key, Element());
      } while (Eat(','));
      Expect('}');
    } else if (c == '[') {
      v.kind = Value::kArray;
      ++pos_;
      Space();
      if (Eat(']')) return v;
      // In [1,] the element after the comma starts at the bracket, falls through to Number and
      // fails there for want of a digit.
      do v.array.push_back(Element());
      while (Eat(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = Value::kString;
      v.string = String();
    } else if (c == 't') {
      Word("true");
      v.kind = Value::kBool;
      v.boolean = true;
    } else if (c == 'f') {
      Word("false");
      v.kind = Value::kBool;
    } else if (c == 'n') {
      // The kind stays at its default, kNull.
      Word("null");
    } else {
      v.kind = Value::kNumber;
      v.number = Number();
    }
    return v;
  }

  // Walks the grammar first and converts afterwards, because strtod alone would also take forms
  // such as hex, "inf" or "+1". Any byte that starts no other value ends up here and fails in
  // digits.
  double Number() {
    const size_t start = pos_;
    const auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == from) Fail("expected a digit");
    };
    Eat('-');
    // A zero must stand alone before the point or exponent: 0.5 and -0 pass, 01 fails.
    if (Eat('0')) {
      if (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') Fail("leading zero");
    } else {
      digits();
    }
    if (Eat('.')) digits();
    if (Eat('e') || Eat('E')) {
      if (!Eat('+')) Eat('-');
      digits();
    }
    return std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
  }

  unsigned Hex4() {
    if (pos_ + 4 > s_.size()) Fail("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        Fail("bad hex digit");
    }
    return v;
  }

  // Encodes a code point from an escape; U+00E9 becomes the bytes C3 A9. The caller has already
  // excluded lone surrogates.
  static void Utf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A raw (unescaped) UTF-8 sequence, checked for well-formedness.
  void RawUtf8(std::string& out) {
    const unsigned char c = static_cast<unsigned char>(s_[pos_]);
    // The leading bits give the sequence length; 0 marks a stray continuation byte or an
    // impossible lead byte.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || pos_ + n > s_.size()) Fail("invalid UTF-8");
    // The mask keeps the payload of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    unsigned cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s_[pos_ + k]);
      if ((d & 0xC0) != 0x80) Fail("invalid UTF-8");
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point that needs each length, indexed by n. It rejects overlong forms: C0 80
    // decodes to 0, below 0x80.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail("invalid UTF-8");
    out.append(s_, pos_, n);
    pos_ += n;
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) Fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      // Must come before RawUtf8, which would accept these as ordinary single bytes.
      if (c < 0x20) Fail("control character in a string");
      if (c != '\\') {
        RawUtf8(out);
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) Fail("unterminated escape");
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = Hex4();
          // A high surrogate must be followed at once by an escaped low one; together they give
          // one code point. D83D and DE00 yield 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            Expect('\\');
            Expect('u');
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("lone high surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Fail("lone low surrogate");
          }
          Utf8(cp, out);
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  const std::string& s_;
  size_t pos_ = 0;
};

// The temporary Parser lives until the end of the full expression, so text may itself be a
// temporary.
inline Value Parse(const std::string& text) { return Parser(text).Document(); }

}  // namespace json

#endif
