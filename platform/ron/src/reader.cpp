/*
 * Reads a bracketed record notation from a text view with a single cursor, pos_. It skips
 * whitespace, line comments and nesting block comments, and reads names, booleans, quoted text
 * with escapes, 32-bit floats and range-checked whole numbers. skip_value passes over a whole
 * value without storing it, still checking its shape; it bounds nesting through enter and rejects
 * repeated keys in a record through SeenKeys. Read methods return false on failure after fail
 * records the first fault's byte offset and message. Later faults are dropped, and error turns the
 * offset into a line:column message only when asked.
 */
#include "ron/ron.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace ron {

namespace {

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A hexadecimal digit's value, or -1 for any other character.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How a character is shown in a message: printable ASCII as itself, anything
// else by its byte value.
std::string describe(std::string_view text, std::size_t at) {
  if (at >= text.size()) return "end of text";
  unsigned char c = static_cast<unsigned char>(text[at]);
  // Only 0x21 to 0x7e print as themselves, so a space shows as "byte 0x20" and a UTF-8 letter by
  // its first byte, such as "byte 0xc3".
  if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  static constexpr char hex[] = "0123456789abcdef";
  return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
}

// Encodes one code point as one to four UTF-8 bytes; read_escape has already limited it to
// 0x10ffff outside the surrogates. Example: U+00E9 is below 0x800, so it becomes 0xc0 | 3 = 0xc3
// and 0x80 | 0x29 = 0xa9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Whether a decimal number token (sign, digits, fraction, exponent) is at
// least 1 in magnitude, for values too far out for a double to tell.
bool at_least_one(std::string_view token) {
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  // The decimal exponent of the first non-zero digit, before the written exponent.
  std::int64_t lead = 0;
  bool found = false;
  std::int64_t int_digits = 0;
  // Each integer digit after the first non-zero one raises lead by one, so 1000 gives 3. With no
  // non-zero integer digit, each fraction digit up to the first non-zero one lowers it, so 0.001
  // gives -3.
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (found) {
      ++int_digits;
    } else if (token[i] != '0') {
      found = true;
    }
  }
  if (found) lead = int_digits;
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && is_digit(token[i]); ++i) {
      if (!found) {
        --lead;
        found = token[i] != '0';
      }
    }
  }
  if (!found) return false;
  std::int64_t exp = 0;
  bool exp_negative = false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) exp_negative = token[i++] == '-';
    // Saturate: past a billion only the sign matters.
    for (; i < token.size() && is_digit(token[i]); ++i) {
      exp = std::min<std::int64_t>(exp * 10 + (token[i] - '0'), 1'000'000'000);
    }
  }
  // The value is d.ddd times ten to the power lead + exp, so it reaches 1 exactly when that sum is
  // not negative. Example: 0.001e311 gives -3 + 311 = 308, which is true, and 1000e-330 gives 3 -
  // 330 = -327, which is false.
  return lead + (exp_negative ? -exp : exp) >= 0;
}

}  // namespace

// Returns true for a new key. Keys fill the fixed array few_ and are found by a linear scan. The
// insert that finds it full copies all of few_ into the set many_ before adding the key, and once
// many_ holds anything, few_ is no longer read.
bool SeenKeys::insert(std::string_view key) {
  if (!many_.empty()) return many_.insert(key).second;
  for (std::size_t i = 0; i < count_; ++i) {
    if (few_[i] == key) return false;
  }
  if (count_ < few_.size()) {
    few_[count_++] = key;
    return true;
  }
  many_.insert(few_.begin(), few_.end());
  return many_.insert(key).second;
}

bool Reader::note_key(SeenKeys& seen, std::size_t at, std::string_view key) {
  if (seen.insert(key)) return true;
  return fail(at, "duplicate field \"" + std::string(key) + "\"");
}

// Keeps only the first fault: later calls return false but leave the stored offset and message
// alone, so callers unwinding from a deep fault cannot overwrite it.
bool Reader::fail(std::size_t at, std::string message) {
  if (!failed_) {
    failed_ = true;
    error_at_ = at;
    error_ = std::move(message);
  }
  return false;
}

std::string Reader::error() const {
  // Positions are worked out only here, so the reading loop never counts lines.
  std::size_t line = 1, column = 1;
  std::size_t end = error_at_ < text_.size() ? error_at_ : text_.size();
  // Example: for text "é@" with the fault at byte 2, byte 0 starts a column and byte 1 does not,
  // giving 1:2.
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(text_[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xc0) != 0x80) {  // UTF-8 continuation bytes share their character's column
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column) + ": " + error_;
}

// Returns false only if a fault is already recorded or a block comment never closes. A lone '/'
// stops the skip and is left for the caller, and a line comment with no newline runs to the end of
// the text.
bool Reader::skip_space() {
  if (failed_) return false;
  const std::size_t n = text_.size();
  while (pos_ < n) {
    char c = text_[pos_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
      std::size_t eol = text_.find('\n', pos_);
      pos_ = eol == std::string_view::npos ? n : eol + 1;
    } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
      std::size_t start = pos_;
      int open = 0;  // block comments nest
      do {
        if (pos_ + 1 >= n) return fail(start, "unterminated comment");
        if (text_[pos_] == '/' && text_[pos_ + 1] == '*') {
          ++open;
          pos_ += 2;
        } else if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
          --open;
          pos_ += 2;
        } else {
          ++pos_;
        }
      } while (open > 0);
    } else {
      break;
    }
  }
  return true;
}

// Gives '\0' both at end of text and after a fault, so callers that must tell these apart also
// test failed_ or pos_, as expect and next_item do.
char Reader::peek() {
  if (!skip_space() || pos_ >= text_.size()) return '\0';
  return text_[pos_];
}

bool Reader::at_end() { return skip_space() && pos_ >= text_.size(); }

bool Reader::accept(char c) {
  if (peek() != c || failed_) return false;
  ++pos_;
  return true;
}

bool Reader::expect(char c) {
  if (failed_) return false;
  if (peek() == c && pos_ < text_.size()) {
    ++pos_;
    return true;
  }
  if (failed_) return false;
  return fail(pos_, std::string("expected '") + c + "', found " + describe(text_, pos_));
}

// Called after each element of a sequence: it takes a comma, or leaves the closing bracket for the
// caller's loop to take. Since that loop peeks for the close again after a comma, a trailing comma
// as in [Red,] is accepted.
bool Reader::next_item(char close) {
  char c = peek();
  if (failed_) return false;
  if (c == ',') {
    ++pos_;
    return skip_space();
  }
  if (c == close && pos_ < text_.size()) return true;
  return fail(pos_, std::string("expected ',' or '") + close + "', found " + describe(text_, pos_));
}

bool Reader::enter() {
  // The opening bracket has just been taken, so pos_ - 1 is that bracket and the fault points at
  // it; callers enter right after consuming it.
  if (++depth_ > MAX_DEPTH) return fail(pos_ - 1, "brackets nested deeper than " + std::to_string(MAX_DEPTH));
  return true;
}

bool Reader::peek_ident() {
  if (!skip_space() || pos_ >= text_.size()) return false;
  return is_ident_start(text_[pos_]);
}

bool Reader::read_ident(std::string_view& out) {
  if (!peek_ident()) return failed_ ? false : fail(pos_, "expected a name, found " + describe(text_, pos_));
  std::size_t start = pos_;
  while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
  out = text_.substr(start, pos_ - start);
  return true;
}

bool Reader::read_bool(bool& out) {
  bool ident = peek_ident();
  if (failed_) return false;
  std::size_t at = pos_;
  if (ident) {
    std::string_view word;
    read_ident(word);
    if (word == "true" || word == "false") {
      out = word == "true";
      return true;
    }
  }
  return fail(at, "expected true or false, found " + describe(text_, at));
}

bool Reader::read_escape(std::string& out) {
  // pos_ is on the character after the backslash.
  std::size_t at = pos_ - 1;
  if (pos_ >= text_.size()) return fail(at, "unterminated text");
  char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case '\'': out += '\''; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case '0': out += '\0'; return true;
    case 'u': break;
    default: return fail(at, "unknown escape " + describe(text_, pos_ - 1) + " in text");
  }
  // \u{X..X} (one to six hex digits) or \uXXXX.
  bool braced = pos_ < text_.size() && text_[pos_] == '{';
  if (braced) ++pos_;
  std::uint32_t cp = 0;
  int digits = 0;
  while (pos_ < text_.size() && digits < (braced ? 6 : 4)) {
    int d = hex_value(text_[pos_]);
    if (d < 0) break;
    cp = cp * 16 + static_cast<std::uint32_t>(d);
    ++digits;
    ++pos_;
  }
  bool ok = braced ? digits > 0 && pos_ < text_.size() && text_[pos_] == '}' : digits == 4;
  if (braced && ok) ++pos_;
  if (!ok || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return fail(at, "bad unicode escape in text");
  append_utf8(out, cp);
  return true;
}

// Appends each run of plain bytes at once and decodes escapes between runs; raw newlines are kept
// as written. out is cleared first, so a reused buffer such as scratch_ starts empty, and
// unterminated text fails at its opening quote.
bool Reader::read_string(std::string& out) {
  if (peek() != '"' || failed_) {
    return failed_ ? false : fail(pos_, "expected text in double quotes, found " + describe(text_, pos_));
  }
  std::size_t start = pos_++;
  out.clear();
  const std::size_t n = text_.size();
  for (;;) {
    std::size_t run = pos_;
    while (pos_ < n && text_[pos_] != '"' && text_[pos_] != '\\') ++pos_;
    out.append(text_.data() + run, pos_ - run);
    if (pos_ >= n) return fail(start, "unterminated text");
    if (text_[pos_++] == '"') return true;
    if (!read_escape(out)) return false;
  }
}

// Finds the end of a number token starting at pos_: an optional sign, then
// decimal digits with an optional fraction and exponent, or 0x/0o/0b digits.
// `whole` tells whether it had neither fraction nor exponent.
bool Reader::lex_number(std::size_t& end, bool& whole) {
  const std::size_t n = text_.size();
  std::size_t i = pos_;
  if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
  whole = true;
  std::size_t digits_at = i;
  // All three prefixes take any hex digits here; read_int later rejects a digit too large for the
  // base, so 0b12 lexes and then fails there.
  if (i + 1 < n && text_[i] == '0' && (text_[i + 1] == 'x' || text_[i + 1] == 'o' || text_[i + 1] == 'b')) {
    i += 2;
    while (i < n && (std::isxdigit(static_cast<unsigned char>(text_[i])))) ++i;
  } else {
    while (i < n && is_digit(text_[i])) ++i;
    bool int_digits = i > digits_at;
    bool frac_digits = false;
    if (i < n && text_[i] == '.') {
      whole = false;
      ++i;
      std::size_t f = i;
      while (i < n && is_digit(text_[i])) ++i;
      frac_digits = i > f;
    }
    if (!int_digits && !frac_digits) return fail(pos_, "malformed number");
    if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
      whole = false;
      ++i;
      if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
      std::size_t e = i;
      while (i < n && is_digit(text_[i])) ++i;
      if (i == e) return fail(pos_, "malformed number");
    }
  }
  // A number may not run into a name character or a second '.', which rejects 1.5f and 1.2.3.
  if (i < n && (is_ident_char(text_[i]) || text_[i] == '.')) return fail(pos_, "malformed number");
  end = i;
  return true;
}

// Reads straight into a float, so each decimal is rounded once to 32 bits. inf and NaN must be
// spelled exactly so, with an optional sign, and any other name fails. Prefixed numbers are read
// by read_int over the full 64-bit range and then converted.
bool Reader::read_float(float& out) {
  char c = peek();
  if (failed_) return false;
  std::size_t at = pos_;
  // inf and NaN, as the notation writes them.
  bool negative = c == '-';
  std::size_t word_at = (c == '-' || c == '+') ? pos_ + 1 : pos_;
  if (word_at < text_.size() && is_ident_start(text_[word_at])) {
    std::size_t e = word_at;
    while (e < text_.size() && is_ident_char(text_[e])) ++e;
    std::string_view word = text_.substr(word_at, e - word_at);
    if (word == "inf" || word == "NaN") {
      float v = word == "inf" ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
      out = negative ? -v : v;
      pos_ = e;
      return true;
    }
    return fail(at, "expected a number, found " + describe(text_, at));
  }
  if (!(is_digit(c) || c == '-' || c == '+' || c == '.')) {
    return fail(at, "expected a number, found " + describe(text_, at));
  }
  std::size_t end = 0;
  bool whole = false;
  if (!lex_number(end, whole)) return false;
  std::size_t digits_at = pos_ + (c == '-' || c == '+' ? 1 : 0);
  if (digits_at + 1 < end && text_[digits_at] == '0' &&
      (text_[digits_at + 1] == 'x' || text_[digits_at + 1] == 'o' || text_[digits_at + 1] == 'b')) {
    std::int64_t x = 0;
    if (!read_int(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), x))
      return false;
    out = static_cast<float>(x);
    return true;
  }
  // from_chars reads no '+' sign.
  const char* first = text_.data() + pos_ + (c == '+' ? 1 : 0);
  const char* last = text_.data() + end;
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(first, last, v);
  // from_chars reports out of range for both overflow and underflow, and at_least_one tells them
  // apart from the written token. Example: 1e40 fits a double but not a float and is at least 1,
  // so it becomes +infinity, while -1e-400 becomes -0.0.
  if (ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small zero, as a float parse rounds them.
    bool big = at_least_one(text_.substr(pos_, end - pos_));
    float sign = c == '-' ? -1.0f : 1.0f;
    v = big ? std::copysign(std::numeric_limits<float>::infinity(), sign) : std::copysign(0.0f, sign);
  } else if (ec != std::errc() || ptr != last) {
    return fail(at, "malformed number");
  }
  out = v;
  pos_ = end;
  return true;
}

// Reads base 10, or base 16, 8 or 2 after 0x, 0o or 0b, and accepts only values in the inclusive
// range lo..hi. pos_ moves past the token only on success, and a fraction or exponent, even 2.0 or
// 1e2, is refused.
bool Reader::read_int(std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  char c = peek();
  if (failed_) return false;
  std::size_t at = pos_;
  if (!(is_digit(c) || c == '-' || c == '+'))
    return fail(at, "expected a whole number, found " + describe(text_, at));
  std::size_t end = 0;
  bool whole = false;
  if (!lex_number(end, whole)) return false;
  if (!whole) return fail(at, "expected a whole number, found " + std::string(text_.substr(at, end - at)));
  std::size_t i = at;
  bool negative = text_[i] == '-';
  if (text_[i] == '-' || text_[i] == '+') ++i;
  int base = 10;
  if (end - i > 2 && text_[i] == '0' && (text_[i + 1] == 'x' || text_[i + 1] == 'o' || text_[i + 1] == 'b')) {
    base = text_[i + 1] == 'x' ? 16 : text_[i + 1] == 'o' ? 8 : 2;
    i += 2;
  } else if (base == 10 && end - i >= 2 && text_[i] == '0' && !is_digit(text_[i + 1])) {
    return fail(at, "malformed number");
  }
  // Accumulate the magnitude; anything past 2^63 is out of every range here.
  std::uint64_t mag = 0;
  bool overflow = false;
  for (; i < end; ++i) {
    int d = hex_value(text_[i]);
    if (d < 0 || d >= base) return fail(at, "malformed number");
    // This is the rearranged test for mag * base + d > UINT64_MAX, so mag never wraps. After an
    // overflow the loop still checks each digit, so a bad digit reports malformed rather than out
    // of range.
    if (mag > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(d)) /
                  static_cast<std::uint64_t>(base)) {
      overflow = true;
    } else {
      mag = mag * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
  }
  std::string written(text_.substr(at, end - at));
  std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;
  // A magnitude of exactly 2^63 fits only when negative, where it becomes the int64 minimum;
  // +9223372036854775808 is out of range.
  if (overflow || mag > limit || (!negative && mag == limit)) return fail(at, written + " is out of range " + range);
  std::int64_t v = negative
                       ? (mag == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag))
                       : static_cast<std::int64_t>(mag);
  if (v < lo || v > hi) return fail(at, written + " is out of range " + range);
  out = v;
  pos_ = end;
  return true;
}

bool Reader::skip_paren_body() {
  // On '(' of a record, a tuple or Some: `key: value` and bare values mixed.
  if (!expect('(') || !enter()) return false;
  SeenKeys keys;  // a skipped record repeats no key either
  while (peek() != ')') {
    if (failed_) return false;
    // A name followed by ':' is a key. Otherwise pos_ is rewound so the name is skipped again as a
    // bare value, as with Three in (1, "two", Three).
    if (peek_ident()) {
      std::size_t save = pos_;
      std::string_view name;
      read_ident(name);
      if (!accept(':')) {
        pos_ = save;  // a bare value, not a key
      } else if (!note_key(keys, save, name)) {
        return false;
      }
      if (failed_) return false;
    }
    if (!skip_value() || !next_item(')')) return false;
  }
  ++pos_;
  leave();
  return true;
}

// Passes over one value of any form only if it is well formed, so a value that is not stored still
// cannot hide a syntax fault. Text goes into the reused scratch_ buffer, and all numbers, whole or
// prefixed, go through read_float, whose result is dropped.
bool Reader::skip_value() {
  char c = peek();
  if (failed_) return false;
  std::size_t at = pos_;
  if (c == '"') return read_string(scratch_);
  if (is_digit(c) || c == '-' || c == '+' || c == '.') {
    float ignored = 0.0f;
    return read_float(ignored);
  }
  if (is_ident_start(c)) {
    std::string_view name;
    read_ident(name);
    if (peek() == '(') return skip_paren_body();  // a named record, tuple or Some(...)
    return !failed_;                              // an enum name, true, false or None
  }
  if (c == '(') return skip_paren_body();
  // Lists and maps share this loop. A map entry needs a value, ':' and another value, so keys may
  // be of any form, as in {"k": [], 2: Some(())}.
  if (c == '[' || c == '{') {
    const char close = c == '[' ? ']' : '}';
    ++pos_;
    if (!enter()) return false;
    while (peek() != close) {
      if (failed_) return false;
      if (!skip_value()) return false;
      if (close == '}' && (!expect(':') || !skip_value())) return false;
      if (!next_item(close)) return false;
    }
    ++pos_;
    leave();
    return true;
  }
  return fail(at, "expected a value, found " + describe(text_, at));
}

namespace detail {

// Joins with commas and a final "or": Red, Green and BLUE_GREEN become "Red, Green or BLUE_GREEN".
// One name stands alone, and none gives empty text.
std::string join_names(const std::string_view* names, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += i + 1 == count ? " or " : ", ";
    out += names[i];
  }
  return out;
}

bool fail_unknown_name(Reader& r, std::size_t at, std::string_view kind_names, std::string_view name) {
  return r.fail(at, "unknown name \"" + std::string(name) + "\", expected " + std::string(kind_names));
}

}  // namespace detail

}  // namespace ron
