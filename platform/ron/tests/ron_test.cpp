/*
 * Tests ron::parse_list on lists of Probe records, with Schema and Enum specializations that give
 * each field its written key, mark required fields and spell the enum names. Passing cases check
 * that omitted keys keep member defaults and that every value form is read in any key order. They
 * also check that floats are rounded once to 32 bits, with overflow to infinity and underflow to
 * signed zero, and that unknown keys are skipped. The RonFault table pins each fault's exact
 * message and line:column, and two tests check the nesting limit from both sides.
 */
#include "ron/ron.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace {

enum class Shade : std::uint8_t { Red, Green, BlueGreen };

struct Inner {
  float temp = 0.0f;
  std::string into;
  // A non-zero default, read back when an InnerDef omits chance.
  float chance = 0.1f;
};

struct Probe {
  std::string name;
  Shade shade = Shade::Red;
  float weight = 1.5f;
  // The fault table expects level to accept 0..255 and offset -32768..32767, the ranges of their
  // integer types.
  std::uint8_t level = 0;
  std::int16_t offset = 0;
  bool on = true;
  // Optional members take Some(...) or None; a bare value such as warm: 300.0 fails.
  std::optional<float> warm;
  std::optional<std::uint16_t> power;
  std::optional<Inner> inner;
  std::vector<Shade> shades;
};

}  // namespace

template <>
struct ron::Enum<Shade> {
  // The tests show these are the only accepted spellings: BLUE_GREEN reads as Shade::BlueGreen,
  // while red and BlueGreen are unknown names.
  static constexpr std::array<std::string_view, 3> names = {"Red", "Green", "BLUE_GREEN"};
};

template <>
struct ron::Schema<Inner> {
  // Records of this schema may be bare, (...), or named InnerDef(...); the tests show any other
  // name, even ProbeDef, failing at the name.
  static constexpr std::string_view name = "InnerDef";
  // Fields marked ron::required must be present, and a missing one is reported at the record's
  // opening bracket, as at 1:2 for [(name: "a")].
  static constexpr auto fields = std::to_array<ron::Field<Inner>>({
      ron::field<&Inner::temp>("temp", ron::required),
      ron::field<&Inner::into>("into", ron::required),
      ron::field<&Inner::chance>("chance"),
  });
};

template <>
struct ron::Schema<Probe> {
  static constexpr std::string_view name = "ProbeDef";
  static constexpr auto fields = std::to_array<ron::Field<Probe>>({
      ron::field<&Probe::name>("name", ron::required),
      ron::field<&Probe::shade>("shade", ron::required),
      ron::field<&Probe::weight>("weight"),
      ron::field<&Probe::level>("level"),
      ron::field<&Probe::offset>("offset"),
      ron::field<&Probe::on>("on"),
      ron::field<&Probe::warm>("warm"),
      ron::field<&Probe::power>("power"),
      ron::field<&Probe::inner>("inner"),
      ron::field<&Probe::shades>("shades"),
  });
};

namespace {

// ASSERT needs a void function, so this only expects success. It prints the error on failure and
// returns an empty list that the callers' size checks then reject.
std::vector<Probe> parse_ok(std::string_view text) {
  auto r = ron::parse_list<Probe>(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : std::vector<Probe>{};
}

TEST(RonRead, OmittedKeysKeepTheirDefaults) {
  auto list = parse_ok(R"([ProbeDef(name: "a", shade: Green)])");
  ASSERT_EQ(list.size(), 1u);
  const Probe& p = list[0];
  EXPECT_EQ(p.name, "a");
  EXPECT_EQ(p.shade, Shade::Green);
  EXPECT_EQ(p.weight, 1.5f);
  EXPECT_EQ(p.level, 0);
  EXPECT_TRUE(p.on);
  EXPECT_FALSE(p.warm);
  EXPECT_FALSE(p.inner);
  EXPECT_TRUE(p.shades.empty());
}

TEST(RonRead, EveryValueFormInAnyKeyOrder) {
  auto list = parse_ok(R"(
    // a line comment
    [
      /* a block /* nested */ comment */
      (shades: [BLUE_GREEN, Red,], on: false, level: 255, offset: -32768, weight: -2.5e1,
       warm: Some(373), power: Some(65535), shade: BLUE_GREEN, name: "x\"\\\n\t\u{e9}\u00e9",
       inner: Some(InnerDef(into: "Steam", temp: 1e2))),
      ProbeDef(name: "b", shade: Red, warm: None, power: None, inner: Some((temp: .5, into: "", chance: 0.25)),),
    ]  // trailing comment
  )");
  ASSERT_EQ(list.size(), 2u);
  const Probe& a = list[0];
  EXPECT_EQ(a.name, "x\"\\\n\t\xc3\xa9\xc3\xa9");
  EXPECT_EQ(a.shade, Shade::BlueGreen);
  EXPECT_EQ(a.weight, -25.0f);
  EXPECT_EQ(a.level, 255);
  EXPECT_EQ(a.offset, -32768);
  EXPECT_FALSE(a.on);
  EXPECT_EQ(a.warm, 373.0f);
  EXPECT_EQ(a.power, 65535);
  ASSERT_TRUE(a.inner);
  EXPECT_EQ(a.inner->temp, 100.0f);
  EXPECT_EQ(a.inner->into, "Steam");
  // InnerDef omitted chance, so its default holds.
  EXPECT_EQ(a.inner->chance, 0.1f);
  EXPECT_EQ(a.shades, (std::vector<Shade>{Shade::BlueGreen, Shade::Red}));
  const Probe& b = list[1];
  EXPECT_FALSE(b.warm);
  EXPECT_FALSE(b.power);
  ASSERT_TRUE(b.inner);
  EXPECT_EQ(b.inner->temp, 0.5f);
  EXPECT_EQ(b.inner->chance, 0.25f);
}

TEST(RonRead, NumbersAreRoundedOnceTo32BitFloats) {
  // 0.1 through a double and then to float could differ from the direct rounding.
  auto list = parse_ok(R"([(name: "", shade: Red, weight: 0.1, warm: Some(1e40))])");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].weight, 0.1f);
  // 1e40 is within double range but past the float maximum, so it reads as infinity.
  EXPECT_EQ(list[0].warm, std::numeric_limits<float>::infinity());
  auto special = parse_ok(R"([(name: "", shade: Red, weight: NaN, warm: Some(-inf))])");
  ASSERT_EQ(special.size(), 1u);
  EXPECT_TRUE(std::isnan(special[0].weight));
  EXPECT_EQ(special[0].warm, -std::numeric_limits<float>::infinity());
}

TEST(RonRead, NumbersBeyondEvenDoubleRangeStillOverflowOrUnderflow) {
  // Past the double range too: too large is still infinity (so a temperature
  // clamps high, not to 0) and too small is still a signed zero.
  const float inf = std::numeric_limits<float>::infinity();
  // big_digits is 1 followed by 400 zeros, which is 1e400 written out; tiny_digits is "0."
  // followed by 400 zeros and a 1, which is 1e-401.
  std::string big_digits(401, '0');
  big_digits[0] = '1';
  std::string tiny_digits(403, '0');
  tiny_digits[1] = '.';
  tiny_digits.back() = '1';
  struct Case {
    std::string written;
    float value;
  };
  // 0.001e311 and 1000e-330 weigh the decimal point against the exponent: they are 1e308 and
  // 1e-327, so one overflows and one underflows. The twenty-digit exponents go past any int64.
  for (const Case& c :
       {Case{"1e400", inf}, Case{"-1e400", -inf}, Case{"0.001e311", inf}, Case{big_digits, inf}, Case{"1e-400", 0.0f},
        Case{"-1e-400", -0.0f}, Case{"1000e-330", 0.0f}, Case{tiny_digits, 0.0f}, Case{"1e99999999999999999999", inf},
        Case{"1e-99999999999999999999", 0.0f}}) {
    auto list = parse_ok("[(name: \"\", shade: Red, weight: " + c.written + ")]");
    ASSERT_EQ(list.size(), 1u) << c.written;
    EXPECT_EQ(list[0].weight, c.value) << c.written;
    // EXPECT_EQ counts -0.0f equal to 0.0f, so the sign is compared on its own.
    EXPECT_EQ(std::signbit(list[0].weight), std::signbit(c.value)) << c.written;
  }
}

TEST(RonRead, UnknownKeysAreSkippedWithWellFormedValues) {
  // Skipped values cover records with any name, tuples, the unit (), maps with text and number
  // keys, and nested lists. They also include an unknown key inside a known InnerDef, whose nested
  // InnerDef(deep: [1]) is not checked against its schema.
  auto list = parse_ok(R"([(
      note: "text", n: -4, f: 1.5e3, e: Some(Thing), t: true, u: None,
      shade: Green,
      rec: Other(a: 1, b: [1, 2, (x: "y")], c: {"k": [], 2: Some(())}),
      tup: (1, "two", Three), unit: (), list: [[], [[]]],
      inner: Some(InnerDef(temp: 1, note: Some(InnerDef(deep: [1])), into: "z")),
      name: "n",
  )])");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "n");
  EXPECT_EQ(list[0].shade, Shade::Green);
  ASSERT_TRUE(list[0].inner);
  EXPECT_EQ(list[0].inner->into, "z");
}

TEST(RonRead, RepeatedUnknownKeysAreFoundInLongRecords) {
  // Past the first few keys the record's key set changes form; both forms must see a repeat.
  std::string keys;
  // keys is k0: 0, through k39: 39, each followed by a comma.
  for (int i = 0; i < 40; ++i) keys += "k" + std::to_string(i) + ": " + std::to_string(i) + ", ";
  parse_ok("[(name: \"\", shade: Red, " + keys + ")]");
  for (const char* again : {"k0", "k15", "k16", "k39"}) {
    std::string text = "[(name: \"\", shade: Red, " + keys + again + ": 1)]";
    auto r = ron::parse_list<Probe>(text);
    ASSERT_FALSE(r.has_value()) << again;
    // The repeated key is followed by ": 1)]", five characters, so its 1-based column is
    // text.size() - strlen(again) - 4.
    EXPECT_EQ(r.error(),
              "1:" + std::to_string(text.size() - std::strlen(again) - 4) + ": duplicate field \"" + again + "\"");
  }
}

TEST(RonRead, EmptyListAndWhitespaceOnly) {
  EXPECT_TRUE(parse_ok("[]").empty());
  EXPECT_TRUE(parse_ok(" \r\n\t[ /* */ ] // end").empty());
}

struct Fault {
  const char* text;
  const char* error;
};

// Names each case in test listings by the start of its expected message, in
// characters that are safe in a test name: each run of others becomes one '_',
// and the name stops at 40 characters so listings stay narrow. A failure
// shows the message in full.
std::string label(std::string_view message) {
  std::string out;
  for (char c : message) {
    // Checked before each character, so a name holds at most 40. For example, "1:3: expected '[',
    // found '('" becomes 1_3_expected_found.
    if (out.size() == 40) break;
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Several faults share a message; the text's length tells them apart.
void PrintTo(const Fault& f, std::ostream* os) { *os << label(f.error) << "_in_" << std::strlen(f.text); }

class RonFault : public testing::TestWithParam<Fault> {};

TEST_P(RonFault, StatesTheFaultAndItsPosition) {
  auto r = ron::parse_list<Probe>(GetParam().text);
  ASSERT_FALSE(r.has_value()) << GetParam().text;
  // An exact message pins both the wording and the position.
  EXPECT_EQ(r.error(), GetParam().error) << GetParam().text;
}

// Each message gives the 1-based line and the character column of the first fault, so a fault
// inside a nested value hides later ones. In the case with only temp in the inner record, the
// outer record also lacks name, yet the inner missing into is what is reported. A duplicate points
// at its second occurrence.
INSTANTIATE_TEST_SUITE_P(
    Table, RonFault,
    testing::Values(
        // Structure.
        Fault{"", "1:1: expected '[', found end of text"}, Fault{"  (name: \"a\")", "1:3: expected '[', found '('"},
        Fault{"[", "1:2: expected '(', found end of text"},
        Fault{"[(name: \"a\", shade: Red)", "1:25: expected ',' or ']', found end of text"},
        Fault{"[(name: \"a\", shade: Red)] x", "1:27: unexpected text after the closing bracket"},
        Fault{"[]\n[]", "2:1: unexpected text after the closing bracket"},
        Fault{"[(name: \"a\" shade: Red)]", "1:13: expected ',' or ')', found 's'"},
        Fault{"[(name: \"a\",, shade: Red)]", "1:13: expected a field name"},
        Fault{"[,]", "1:2: expected '(', found ','"}, Fault{"[(name \"a\")]", "1:8: expected ':', found '\"'"},
        Fault{"[(\"name\": \"a\")]", "1:3: expected a field name"},
        // Record names.
        Fault{"[Probe(name: \"a\", shade: Red)]", "1:2: expected record ProbeDef, found \"Probe\""},
        Fault{"[(name: \"a\", shade: Red, inner: Some(ProbeDef(temp: 1, into: \"\")))]",
              "1:38: expected record InnerDef, found \"ProbeDef\""},
        // Keys.
        Fault{"[(name: \"a\",\n  shade: Red, name: \"a\")]", "2:15: duplicate field \"name\""},
        Fault{"[(name: \"\", shade: Red, note: \"x\", note: \"y\")]", "1:36: duplicate field \"note\""},
        Fault{"[(name: \"\", shade: Red, note: X(a: 1, a: 2))]", "1:39: duplicate field \"a\""},
        Fault{"[(name: \"\", shade: Red, inner: Some((temp: 1, into: \"\", x: 1, x: 1)))]",
              "1:63: duplicate field \"x\""},
        Fault{"[(name: \"a\")]", "1:2: missing field \"shade\" in ProbeDef"},
        Fault{"[(shade: Red, inner: Some((temp: 1)))]", "1:27: missing field \"into\" in InnerDef"},
        Fault{"[(shade: Red, name: \"\"),\n (shade: Red)]", "2:2: missing field \"name\" in ProbeDef"},
        // Value forms.
        Fault{"[(name: 5, shade: Red)]", "1:9: expected text in double quotes, found '5'"},
        Fault{"[(name: \"a, shade: Red)]", "1:9: unterminated text"},
        Fault{"[(name: \"a\\q\", shade: Red)]", "1:11: unknown escape 'q' in text"},
        Fault{"[(name: \"\\u{110000}\", shade: Red)]", "1:10: bad unicode escape in text"},
        Fault{"[(name: \"\", shade: red)]", "1:20: unknown name \"red\", expected Red, Green or BLUE_GREEN"},
        Fault{"[(name: \"\", shade: \"Red\")]", "1:20: expected one of Red, Green or BLUE_GREEN"},
        Fault{"[(name: \"\", shade: Red, shades: [Red, BlueGreen])]",
              "1:39: unknown name \"BlueGreen\", expected Red, Green or BLUE_GREEN"},
        Fault{"[(name: \"\", shade: Red, shades: Red)]", "1:33: expected '[', found 'R'"},
        Fault{"[(name: \"\", shade: Red, on: 1)]", "1:29: expected true or false, found '1'"},
        Fault{"[(name: \"\", shade: Red, on: True)]", "1:29: expected true or false, found 'T'"},
        Fault{"[(name: \"\", shade: Red, weight: \"1\")]", "1:33: expected a number, found '\"'"},
        Fault{"[(name: \"\", shade: Red, weight: 1.2.3)]", "1:33: malformed number"},
        Fault{"[(name: \"\", shade: Red, weight: 1.5f)]", "1:33: malformed number"},
        Fault{"[(name: \"\", shade: Red, weight: 1e)]", "1:33: malformed number"},
        Fault{"[(name: \"\", shade: Red, weight: -)]", "1:33: malformed number"},
        Fault{"[(name: \"\", shade: Red, warm: 300.0)]", "1:31: expected Some(...) or None"},
        Fault{"[(name: \"\", shade: Red, warm: Some(300.0, 1))]", "1:43: expected ')', found '1'"},
        Fault{"[(name: \"\", shade: Red, inner: Some(InnerDef))]", "1:45: expected '(', found ')'"},
        // Whole numbers and their ranges.
        Fault{"[(name: \"\", shade: Red, level: 256)]", "1:32: 256 is out of range 0..255"},
        Fault{"[(name: \"\", shade: Red, level: -1)]", "1:32: -1 is out of range 0..255"},
        Fault{"[(name: \"\", shade: Red, level: 2.0)]", "1:32: expected a whole number, found 2.0"},
        Fault{"[(name: \"\", shade: Red, level: 1e2)]", "1:32: expected a whole number, found 1e2"},
        Fault{"[(name: \"\", shade: Red, offset: 32768)]", "1:33: 32768 is out of range -32768..32767"},
        Fault{"[(name: \"\", shade: Red, power: Some(65536))]", "1:37: 65536 is out of range 0..65535"},
        Fault{"[(name: \"\", shade: Red, power: Some(99999999999999999999999))]",
              "1:37: 99999999999999999999999 is out of range 0..65535"},
        Fault{"[(name: \"\", shade: Red, level: 0x100)]", "1:32: 0x100 is out of range 0..255"},
        Fault{"[(name: \"\", shade: Red, level: 0b12)]", "1:32: malformed number"},
        // Unknown keys must still hold well-formed values.
        Fault{"[(name: \"\", shade: Red, note: )]", "1:31: expected a value, found ')'"},
        Fault{"[(name: \"\", shade: Red, note: [1, 2)]", "1:36: expected ',' or ']', found ')'"},
        Fault{"[(name: \"\", shade: Red, note: X(a: 1 b: 2))]", "1:38: expected ',' or ')', found 'b'"},
        Fault{"[(name: \"\", shade: Red, note: {1 2})]", "1:34: expected ':', found '2'"},
        Fault{"[(name: \"\", shade: Red, note: \"x)]", "1:31: unterminated text"},
        // Comments and positions counted in characters.
        Fault{"[ /* never closed", "1:3: unterminated comment"}, Fault{"[ /* /* */ ", "1:3: unterminated comment"},
        Fault{"// \xc3\xa9\n  [(name: \"\xc3\xa9\xc3\xa9\", shade: Red, x: @)]",
              "2:32: expected a value, found '@'"}));

TEST(RonRead, DeepNestingIsAnErrorNotACrash) {
  // The 30-character prefix puts the value's first '[' at column 31, so its k-th bracket is at
  // column 30 + k.
  std::string deep = "[(name: \"\", shade: Red, note: " + std::string(100000, '[') + std::string(100000, ']') + ")]";
  auto r = ron::parse_list<Probe>(deep);
  ASSERT_FALSE(r.has_value());
  // The list and the record are two levels; the 127th bracket of the value goes past the limit.
  EXPECT_EQ(r.error(), "1:" + std::to_string(31 + ron::MAX_DEPTH - 2) + ": brackets nested deeper than 128");

  // Each Some( opens a bracket that counts toward the limit, so the depth fault comes before the
  // unclosed end of the text.
  std::string some = "[(name: \"\", shade: Red, note: ";
  for (int i = 0; i < 100000; ++i) some += "Some(";
  auto r2 = ron::parse_list<Probe>(some);
  ASSERT_FALSE(r2.has_value());
  EXPECT_NE(r2.error().find("brackets nested deeper than 128"), std::string::npos);

  // A second '[' is refused as a list item at once, since items must be records, before depth
  // matters.
  auto r3 = ron::parse_list<Probe>(std::string(100000, '['));
  ASSERT_FALSE(r3.has_value());
  EXPECT_EQ(r3.error(), "1:2: expected '(', found '['");
}

TEST(RonRead, NestingWithinTheLimitIsAccepted) {
  // MAX_DEPTH - 2 brackets plus the list and record reach a depth of exactly MAX_DEPTH, which
  // enter still allows.
  std::string deep = "[(name: \"\", shade: Red, note: " + std::string(ron::MAX_DEPTH - 2, '[') +
                     std::string(ron::MAX_DEPTH - 2, ']') + ")]";
  EXPECT_TRUE(ron::parse_list<Probe>(deep).has_value());
}

}  // namespace
