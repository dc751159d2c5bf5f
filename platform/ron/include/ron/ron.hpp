#pragma once
// A small typed reader for the object notation of the data files.
//
// Each record type is described once, by a field table, and one engine reads
// every record type:
//
//   template <> struct ron::Schema<Ignite> {
//     static constexpr std::string_view name = "IgniteDef";
//     static constexpr auto fields = std::to_array<ron::Field<Ignite>>({
//         ron::field<&Ignite::temp>("temp", ron::required),
//         ron::field<&Ignite::chance>("chance"),   // keeps the member's default
//     });
//   };
//   template <> struct ron::Enum<Phase> {
//     static constexpr std::array<std::string_view, 2> names = {"Gas", "Solid"};
//   };  // the enumerator's value is its index in `names`
//
//   std::expected<std::vector<Ignite>, std::string> list = ron::parse_list<Ignite>(text);
//
// The kind of a field follows from its member type: std::string (text in
// double quotes), float (any number), bool, integers (whole numbers, checked
// against the type's range), enums with an Enum table (a bare name, exact
// case), std::optional (Some(value) or None), std::vector (a bracketed list)
// and record types with a Schema (an optional record name, then a
// parenthesised list of `key: value`).
//
// Notation: keys in any order; unknown keys are skipped with their value,
// which must still be well-formed; a repeated key (known or not, also in a
// skipped value), a missing required key, a
// wrong record name, a value of the wrong form and text after the closing
// bracket are errors. `//` and nested `/* */` comments and a trailing comma
// are accepted. Every error reads "line:column: fault", both 1-based, the
// column counted in characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace ron {

class Reader;

// Describe a record type by specialising Schema<T> with `name` and `fields`.
template <class T>
struct Schema;

// Describe an enum by specialising Enum<E> with `names`, indexed by value.
template <class E>
struct Enum;

template <class T>
struct Field {
  std::string_view key;
  bool required = false;
  bool (*read)(Reader&, T&) = nullptr;
};

inline constexpr bool required = true;

// Brackets (records, lists, Some) nest at most this deep, so hostile input
// cannot exhaust the stack.
inline constexpr int MAX_DEPTH = 128;

// The keys one record has used so far, known or not, so that a key written
// twice is an error. Keys view the text being read. Small records stay off
// the heap; a long one switches to a hash set so hostile input stays linear.
class SeenKeys {
 public:
  // Records `key`; false when it was already there.
  bool insert(std::string_view key);

 private:
  std::array<std::string_view, 16> few_{};
  std::size_t count_ = 0;
  std::unordered_set<std::string_view> many_;
};

// The low-level cursor. Every reading call returns false after recording the
// first fault; the engine then unwinds without reading further.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips whitespace and comments; false on an unterminated comment.
  bool skip_space();
  // The next character after space, or '\0' at the end (or after a fault).
  char peek();
  std::size_t offset() const { return pos_; }
  // True when only space and comments remain.
  bool at_end();

  // Consumes `c` or fails with "expected 'c'".
  bool expect(char c);
  // After an item of a bracketed sequence: consumes ',' or sees `close`.
  bool next_item(char close);
  // Consumes `c` when it comes next.
  bool accept(char c);

  // Skips space; true when an identifier starts here.
  bool peek_ident();
  bool read_ident(std::string_view& out);
  bool read_string(std::string& out);
  bool read_float(float& out);
  bool read_int(std::int64_t lo, std::int64_t hi, std::int64_t& out);
  bool read_bool(bool& out);
  // Reads and discards one well-formed value of any kind.
  bool skip_value();

  // Fails with "duplicate field" at `at` when `seen` already holds `key`.
  bool note_key(SeenKeys& seen, std::size_t at, std::string_view key);

  // Bracket depth, bounded by MAX_DEPTH.
  bool enter();
  void leave() { --depth_; }

  // Records `message` at `at` (the first fault wins) and returns false.
  bool fail(std::size_t at, std::string message);
  bool failed() const { return failed_; }
  // "line:column: message" of the recorded fault.
  std::string error() const;

 private:
  bool skip_paren_body();
  bool lex_number(std::size_t& end, bool& whole);
  bool read_escape(std::string& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  std::size_t error_at_ = 0;
  std::string error_;
  std::string scratch_;
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class M>
struct member_traits;
template <class C, class V>
struct member_traits<V C::*> {
  using record = C;
  using value = V;
};

std::string join_names(const std::string_view* names, std::size_t count);
bool fail_unknown_name(Reader& r, std::size_t at, std::string_view kind_names, std::string_view name);

template <class V>
bool read_value(Reader& r, V& v);

template <class E>
bool read_enum(Reader& r, E& v) {
  constexpr auto& names = Enum<E>::names;
  if (!r.peek_ident()) {
    return r.failed() ? false : r.fail(r.offset(), "expected one of " + join_names(names.data(), names.size()));
  }
  std::size_t at = r.offset();
  std::string_view name;
  if (!r.read_ident(name)) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      v = static_cast<E>(i);
      return true;
    }
  }
  return fail_unknown_name(r, at, join_names(names.data(), names.size()), name);
}

template <class T>
bool read_optional(Reader& r, std::optional<T>& v) {
  bool ident = r.peek_ident();
  std::size_t at = r.offset();
  std::string_view word;
  if (!ident || !r.read_ident(word) || (word != "Some" && word != "None")) {
    return r.failed() ? false : r.fail(at, "expected Some(...) or None");
  }
  if (word == "None") {
    v.reset();
    return true;
  }
  if (!r.expect('(') || !r.enter()) return false;
  T inner{};
  if (!read_value(r, inner)) return false;
  r.accept(',');
  if (!r.expect(')')) return false;
  r.leave();
  v = std::move(inner);
  return true;
}

template <class T, class A>
bool read_list(Reader& r, std::vector<T, A>& v) {
  if (!r.expect('[') || !r.enter()) return false;
  v.clear();
  while (r.peek() != ']') {
    if (r.failed()) return false;
    if (!read_value(r, v.emplace_back())) return false;
    if (!r.next_item(']')) return false;
  }
  r.expect(']');
  r.leave();
  return true;
}

template <class T>
bool read_record(Reader& r, T& v) {
  using S = Schema<T>;
  constexpr auto& fields = S::fields;
  static_assert(fields.size() <= 64, "a record has at most 64 fields");
  bool named = r.peek_ident();
  std::size_t start = r.offset();
  if (named) {
    std::string_view name;
    if (!r.read_ident(name)) return false;
    if (name != S::name) {
      return r.fail(start, "expected record " + std::string(S::name) + ", found \"" + std::string(name) + "\"");
    }
  }
  if (r.failed() || !r.expect('(') || !r.enter()) return false;
  std::uint64_t seen = 0;  // known keys, by field index
  SeenKeys unknown;
  while (r.peek() != ')') {
    if (r.failed()) return false;
    std::size_t key_at = r.offset();
    std::string_view key;
    if (!r.peek_ident()) return r.fail(key_at, "expected a field name");
    if (!r.read_ident(key) || !r.expect(':')) return false;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].key != key) ++i;
    if (i == fields.size()) {
      if (!r.note_key(unknown, key_at, key) || !r.skip_value()) return false;
    } else {
      std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return r.fail(key_at, "duplicate field \"" + std::string(key) + "\"");
      seen |= bit;
      if (!fields[i].read(r, v)) return false;
    }
    if (!r.next_item(')')) return false;
  }
  r.expect(')');
  r.leave();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !(seen & (std::uint64_t{1} << i))) {
      return r.fail(start, "missing field \"" + std::string(fields[i].key) + "\" in " + std::string(S::name));
    }
  }
  return true;
}

template <class V>
bool read_value(Reader& r, V& v) {
  if constexpr (std::is_same_v<V, std::string>) {
    return r.read_string(v);
  } else if constexpr (std::is_same_v<V, bool>) {
    return r.read_bool(v);
  } else if constexpr (std::is_same_v<V, float>) {
    return r.read_float(v);
  } else if constexpr (std::is_integral_v<V>) {
    static_assert(sizeof(V) <= 4, "whole numbers wider than 32 bits are not supported");
    std::int64_t x = 0;
    if (!r.read_int(std::numeric_limits<V>::min(), std::numeric_limits<V>::max(), x)) return false;
    v = static_cast<V>(x);
    return true;
  } else if constexpr (std::is_enum_v<V>) {
    return read_enum(r, v);
  } else if constexpr (is_optional<V>::value) {
    return read_optional(r, v);
  } else if constexpr (is_vector<V>::value) {
    return read_list(r, v);
  } else {
    return read_record(r, v);
  }
}

template <auto Member>
bool read_member(Reader& r, typename member_traits<decltype(Member)>::record& rec) {
  return read_value(r, rec.*Member);
}

}  // namespace detail

// One entry of a field table: `key` reads into `Member`. A field that is not
// required keeps the value that the record type's default constructor gives.
template <auto Member>
constexpr Field<typename detail::member_traits<decltype(Member)>::record> field(std::string_view key,
                                                                                bool is_required = false) {
  return {key, is_required, &detail::read_member<Member>};
}

// Reads the whole text as one value of type V; nothing but space and
// comments may follow it.
template <class V>
std::expected<V, std::string> parse(std::string_view text) {
  Reader r(text);
  V value{};
  if (detail::read_value(r, value) && !r.at_end() && !r.failed()) {
    r.fail(r.offset(), "unexpected text after the closing bracket");
  }
  if (r.failed()) return std::unexpected(r.error());
  return value;
}

// Reads a text holding exactly one top-level list of T records.
template <class T>
std::expected<std::vector<T>, std::string> parse_list(std::string_view text) {
  return parse<std::vector<T>>(text);
}

}  // namespace ron
