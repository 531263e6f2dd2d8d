// Hostile input through the whole pipeline: nesting far past the limits,
// huge objects, arrays and strings, broken UTF-8 everywhere, endless numbers
// and options at the edges of the machine word. Each request must end in a
// clear error or a correct answer, and every envelope must keep its
// invariants. The huge cases run at a small size here, and at their full
// size (a million elements, 100 MB) when QUENDRA_HUGE is set, as the test
// labelled "slow" does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib.h"
#include "shrink_check.h"
#include "tree.h"

namespace quendra {
namespace {

using namespace quendra::testing;

constexpr std::string_view kMaxWord = "18446744073709551615";

const bool kHuge = std::getenv("QUENDRA_HUGE") != nullptr;

// Shrinks `doc`, checking every envelope invariant on the way.
Shrunk shrunk(std::string_view doc, std::string_view options) {
  std::string envelope;
  EXPECT_EQ(shrink_violation(doc, options, &envelope), "") << envelope.substr(0, 300);
  return run(doc, options);
}

TEST(HostileNesting, RefusedBeforeAnyRecursion) {
  const std::size_t deep = 100000;
  struct Case {
    std::string doc, options;
    const char* error;
  } const kCases[] = {
      {repeat("{\"a\":", deep) + "1" + repeat("}", deep), "{}",
       "invalid JSON input: nesting too deep at line 1, column 2566"},
      {repeat("[{\"k\":", deep), "{}", "invalid JSON input: nesting too deep at line 1, column 1538"},
      {repeat("{a: ", deep) + "1" + repeat("}", deep), R"({"input_format":"yaml"})",
       "invalid YAML input: nesting deeper than 512 levels"},
      {repeat("- ", deep) + "x\n", "{}", "invalid YAML input: nesting deeper than 512 levels"},
      {"{}", repeat("[", deep), "invalid options JSON: nesting too deep at line 1, column 514"},
  };
  for (const Case& c : kCases) EXPECT_EQ(shrunk(c.doc, c.options).error, c.error);
}

TEST(HostileNesting, DeepestAcceptedDocumentsShrink) {
  // 512 levels is the most either reader takes; fitting, writing and the
  // envelope then recurse that deep.
  const std::string json = repeat("[", 512) + R"("leaf with several words in it",2,3)" + repeat("]", 512);
  const std::string yaml = repeat("- ", 512) + "leaf\n";
  for (const char* options : {R"({"max_chars":0})", R"({"max_chars":700,"indent":0})",
                              R"({"max_chars":3000,"format":"yaml"})", R"({"array_strategy":"condense"})"}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(shrunk(json, options).error, "");
    EXPECT_EQ(shrunk(yaml, options).error, "");
  }
  EXPECT_EQ(shrunk(json, R"({"indent":0,"max_chars":2000})").text, json);
}

TEST(HostileSize, ObjectOfManyKeysKeepsALeadingRun) {
  const std::size_t n = kHuge ? 1000000 : 10000;
  const std::string doc =
      list("{", n, [](std::size_t i) { return "\"k" + std::to_string(i) + "\":" + std::to_string(i); });
  const Shrunk s = shrunk(doc, R"({"max_chars":3000,"indent":0})");
  const std::span<const Member> kept = parse(s.text).members();
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept.size() - 1 + s.count("keys_omitted"), n);
  EXPECT_EQ(kept.back().key.text(), std::to_string(s.count("keys_omitted")) + " keys omitted");
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) ASSERT_EQ(kept[i].key.text(), "k" + std::to_string(i));
  // Repeated keys are kept in order too.
  const Shrunk repeated =
      shrunk("{" + repeat(R"("a":1,)", n - 1) + R"("a":2})", R"({"max_chars":60,"indent":0})");
  EXPECT_EQ(parse(repeated.text).members().size() - 1 + repeated.count("keys_omitted"), n);
}

TEST(HostileSize, ArrayOfManyItemsKeepsFirstAndLast) {
  const std::size_t n = kHuge ? 1000000 : 10000;
  const Shrunk s = shrunk(list("[", n, [](std::size_t i) { return std::to_string(i); }),
                         R"({"max_chars":2000,"indent":0})");
  const std::span<const Value> items = parse(s.text).items();
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items.front().text(), "0");
  EXPECT_EQ(items.back().text(), std::to_string(n - 1));
  std::size_t numbers = 0;
  for (const Value& item : items) numbers += item.is_number();
  EXPECT_EQ(numbers + s.count("items_omitted"), n);
}

TEST(HostileSize, LongStringIsCut) {
  const std::size_t words = kHuge ? 20000000 : 200000;  // "word " 20 million times: 100 MB
  const Shrunk s = shrunk("[\"" + repeat("word ", words) + "\"]", R"({"max_chars":500,"indent":0})");
  EXPECT_EQ(s.summary, "strings_truncated=1 arrays_sampled=1");
  // The kept head plus the count in the marker is the whole string.
  const std::string cut(parse(s.text).items()[0].text());
  const std::size_t at = cut.rfind("\u2026[+");
  ASSERT_NE(at, std::string::npos) << cut;
  EXPECT_EQ(unicode::count_chars(cut.substr(0, at)) + std::stoull(cut.substr(at + 5)), 5 * words);
  EXPECT_EQ(cut.substr(0, 10), "word word ");
}

// Texts in which a secret may start every few bytes: each is read through
// once (a quadratic scan would not finish), and what it holds is redacted.
TEST(HostileSize, SecretStartsOverAndOver) {
  const std::size_t n = kHuge ? 4000000 : 100000;
  struct Case {
    const char* piece;
    std::size_t redacted;  // one token running to the end, or one a piece
  } const kCases[] = {
      {"eyJ", 0}, {"eyJa.", 1}, {"ghp_", 1}, {"xoxb-", 1}, {"glpat-", 1}, {"AKIA", 1},
      {"-----BEGIN PRIVATE KEY-----", 1}, {"://a:b@", n}, {"bearer ", n - 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.piece);
    const Shrunk s = shrunk("[\"" + repeat(c.piece, n) + "\"]", R"({"max_chars":100,"indent":0,"redact":true})");
    EXPECT_EQ(s.count("values_redacted"), c.redacted);
  }
}

TEST(HostileEncoding, InvalidUtf8AtEveryPosition) {
  const std::string doc = "{\"name\":\"Zo\\u00eb\",\"city\":\"K\xC3\xB6ln\",\"tags\":[\"a\",\"\xE2\x82\xAC\",1.5],"
                          "\"face\":\"\xF0\x9F\x98\x80\"}";
  const std::string options = R"({"max_chars":40})";
  ASSERT_EQ(shrunk(doc, options).error, "");
  const std::string_view bad[] = {
      "\xFF", "\x80", "\xC0\xAF" /* overlong '/' */, "\xED\xA0\x80" /* surrogate */,
      "\xF4\x90\x80\x80" /* above U+10FFFF */, "\xE2\x82" /* truncated */};
  for (std::string_view b : bad) {
    for (std::size_t i = 0; i <= doc.size(); ++i) {
      std::string broken = doc;
      broken.insert(i, b);
      EXPECT_EQ(run(broken, options).error, "input is not valid UTF-8") << i;
      EXPECT_EQ(run(broken, R"({"input_format":"yaml"})").error, "input is not valid UTF-8") << i;
    }
    for (std::size_t i = 0; i <= options.size(); ++i) {
      std::string broken = options;
      broken.insert(i, b);
      EXPECT_EQ(run(doc, broken).error, "options are not valid UTF-8") << i;
    }
  }
}

TEST(HostileNumbers, TenThousandDigits) {
  // JSON number texts are kept exactly, however long; a YAML int past 64 bits
  // is a float, and one past the floats is text.
  const std::string digits = repeat("1234567890", 1000);
  const std::string json = "[" + digits + ",-" + digits + "." + digits + "e-" + digits + "]";
  EXPECT_TRUE(shrunk(json, R"({"indent":0,"max_chars":50000})").text == json);
  EXPECT_TRUE(shrunk("big: " + digits, R"({"format":"json","indent":0,"max_chars":50000})").text ==
              "{\"big\":\"" + digits + "\"}");
}

TEST(HostileOptions, ExtremeValuesKeepInvariants) {
  std::string doc = R"({"users":[)";
  for (int i = 0; i < 30; ++i) {
    doc += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"user )" + std::to_string(i) +
           R"(","tags":["a","b","c"],"bio":")" + repeat("some words here ", i % 5 * 10) + "\"}";
  }
  doc += R"(],"text":")" + repeat("line of text\\n", 40) + R"("})";
  const std::string max(kMaxWord);
  const std::string options[] = {
      R"({"max_chars":0})",
      "{\"max_chars\":" + max + ",\"format\":\"yaml\"}",
      "{\"max_chars\":600,\"max_samples\":" + max + ",\"array_strategy\":\"condense\",\"explain\":true}",
      "{\"max_chars\":600,\"string_section_chars\":" + max + ",\"string_min_section_chars\":" + max + "}",
      R"({"max_chars":600,"string_head_chars":0,"string_section_chars":0,"string_min_section_chars":0})",
      R"({"max_chars":600,"format":"yaml","indent":1000,"array_strategy":"condense"})",
      R"({"max_chars":600,"protect":["*","/*/*/*","users"],"arguments":[[[["deep"]]]]})",
  };
  for (const std::string& o : options) EXPECT_EQ(shrunk(doc, o).error, "") << o;
  EXPECT_EQ(shrunk(doc, R"({"max_chars":0})").summary.substr(0, 6), "unfit ");
  EXPECT_EQ(shrunk(doc, "{\"indent\":0,\"max_chars\":" + max + "}").text, doc);
  // The last occurrence of a repeated option wins.
  const Shrunk last = shrunk(doc, R"({"max_chars":5,"max_chars":700,"indent":0,"indent":3})");
  EXPECT_EQ(last.text.substr(0, 5), "{\n   ");
  // Eleven indents of a million spaces over seven lines, and 21 other characters.
  const Shrunk wide = shrunk(R"({"a":[1,[2]]})", R"({"indent":1000000,"max_chars":18446744073709551615})");
  EXPECT_EQ(unicode::count_chars(wide.text), 11u * 1000000 + 21);
}

// An indent whose rendering cannot be held is a clear error.
TEST(HostileOptions, UnrenderableIndentIsAClearError) {
  for (const char* indent : {"18446744073709551615", "1099511627776", "4294967296000"}) {
    for (const char* format : {"json", "yaml"}) {
      const std::string options = std::string(R"({"indent":)") + indent +
                                  R"(,"max_chars":18446744073709551615,"format":")" + format + "\"}";
      EXPECT_EQ(shrunk(R"({"a":{"b":[1,2]}})", options).error, "output too large to render") << options;
    }
  }
}

}  // namespace
}  // namespace quendra
