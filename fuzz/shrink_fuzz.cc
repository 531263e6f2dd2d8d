// Fuzzes the whole request through quendra_shrink. The input is a document,
// then optionally a NUL byte and bytes that choose the options: every option
// key, with ordinary, extreme and invalid values, or now and then the raw
// bytes as the options text. Every envelope must satisfy the invariants of
// shrink_violation, must not be the internal-error envelope, and the C entry
// point must return the same bytes as the C++ pipeline. Now and then secrets
// are planted in the document (sensitive members, credentials inside
// strings) and redaction asked for: none of them may come out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document/json.h"
#include "document/yaml.h"
#include "document/yaml_in.h"
#include "quendra.h"
#include "shrink_check.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "shrink_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

template <std::size_t N>
std::string_view pick(FuzzedDataProvider& in, const std::string_view (&table)[N]) {
  return table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

// An integer option's value: mostly ordinary, sometimes the edges of the
// machine word, sometimes a value the options reader must refuse.
std::string count_value(FuzzedDataProvider& in, std::size_t typical, std::size_t spread) {
  static constexpr std::string_view kEdges[] = {
      "0", "1", "18446744073709551615", "9223372036854775808", "4294967296",
      "00", "18446744073709551616", "-1", "1.5", "1e3", "\"7\"", "null",
  };
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 6: return std::string(pick(in, kEdges));
    case 7: return std::to_string(in.ConsumeIntegral<std::uint64_t>());
    default: return std::to_string(typical + in.ConsumeIntegralInRange<std::size_t>(0, spread));
  }
}

// A JSON string holding a few bytes of the input (escaped so the options
// text stays JSON; invalid UTF-8 is replaced).
std::string string_value(FuzzedDataProvider& in, std::size_t max_len) {
  std::string raw = in.ConsumeRandomLengthString(max_len);
  if (!quendra::unicode::valid_utf8(raw)) raw = "?";
  std::string out;
  quendra::json::write_string(out, raw);
  return out;
}

std::string protect_value(FuzzedDataProvider& in) {
  static constexpr std::string_view kPaths[] = {
      "\"id\"", "\"/id\"", "\"name\"", "\"*/name\"", "\"users/*/email\"", "\"/users/*/id\"",
      "\"a/b\"", "\"/\"", "\"\"", "\"*\"", "\"a//b\"", "\"/*/*\"",
  };
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return std::string(pick(in, kPaths));
    case 1: return string_value(in, 12);
    case 2: return "[1]";
    default: {
      std::string out = "[";
      int n = in.ConsumeIntegralInRange<int>(0, 3);
      for (int i = 0; i < n; ++i) {
        if (i) out += ",";
        out += pick(in, kPaths);
      }
      return out + "]";
    }
  }
}

// Every planted secret holds this text, in some case.
constexpr std::string_view kMarker = "zq7";

bool holds_marker(std::string_view text) {
  for (std::size_t i = 0; i + kMarker.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < kMarker.size() && (text[i + k] | 0x20) == kMarker[k]) ++k;
    if (k == kMarker.size()) return true;
  }
  return false;
}

// Plants secrets into `v`: a credential after each string and a member of
// a sensitive key in each object, but where the input's bytes say not to.
// The shapes take turns, counted by `planted`.
quendra::Value plant(const quendra::Value& v, FuzzedDataProvider& in, quendra::Arena& arena,
                     std::size_t& planted) {
  using quendra::Member;
  using quendra::Value;
  static constexpr std::string_view kShapes[] = {
      " Bearer Zq7a", " basic zq7b", " https://u:zq7c@h/p", " eyJhbGciOiJub25lIn0.zq7d.",
      " -----BEGIN PRIVATE KEY-----\nZQ7E\n-----END PRIVATE KEY-----", " AKIAZQ7F000000000000",
      " ghp_zq7g", " github_pat_zq7h", " xoxp-zq7i", " glpat-zq7j"};
  static constexpr std::string_view kKeys[] = {"password", "apiKey", "X-Auth-Token", "Cookie"};
  if (v.is_string()) {
    if (in.ConsumeBool()) return v;
    return Value::string(arena, std::string(v.text()) + std::string(kShapes[planted++ % std::size(kShapes)]));
  }
  if (v.is_array()) {
    std::vector<Value> items(v.items().begin(), v.items().end());
    for (Value& item : items) item = plant(item, in, arena, planted);
    return Value::array(arena, items);
  }
  if (!v.is_object()) return v;
  std::vector<Member> members;
  for (const Member& m : v.members()) members.push_back({m.key, plant(m.value, in, arena, planted)});
  if (!in.ConsumeBool()) {
    const Value secret = planted % 2 ? Value::string(arena, "Zq7k")
                                     : Value::array(arena, std::vector{Value::string(arena, "zQ7l")});
    members.insert(members.begin() + static_cast<std::ptrdiff_t>(planted % (members.size() + 1)),
                   Member{Value::string(arena, kKeys[planted % std::size(kKeys)]), secret});
    ++planted;
  }
  return Value::object(arena, members);
}

// The rules: a root, patterns to exclude and to redact, redaction itself.
void add_rules(FuzzedDataProvider& in, std::string& out) {
  static constexpr std::string_view kRoots[] = {
      "\"\"", "\"/\"", "\"/a\"", "\"/0\"", "\"/a/0/b\"", "\"/a~1b\"", "\"/~0\"", "\"/01\"",
      "\"/-\"", "\"a\"", "1", "null"};
  const std::uint8_t present = in.ConsumeIntegral<std::uint8_t>();
  auto add = [&](std::string_view key, const std::string& value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += value;
  };
  if (present & 1) add("root", in.ConsumeBool() ? std::string(pick(in, kRoots)) : string_value(in, 12));
  if (present & 2) add("exclude", protect_value(in));
  static constexpr std::string_view kRedacts[] = {"true", "false", "1", "\"yes\""};
  if (present & 4) add("redact", std::string(pick(in, kRedacts)));
  if (present & 8) add("redact_paths", protect_value(in));
}

// The options, which their first byte says are the input's bytes as they
// stand (0xFF), or ask for planted secrets (low bits 01).
std::string options_text(FuzzedDataProvider& in, bool& planting) {
  const std::uint8_t mode = in.remaining_bytes() > 0 ? in.ConsumeIntegral<std::uint8_t>() : 0;
  planting = (mode & 3) == 1;
  if (mode == 0xFF) return in.ConsumeRemainingBytesAsString();
  static constexpr std::string_view kFormats[] = {
      "\"auto\"", "\"json\"", "\"yaml\"", "\"yml\"", "\"JSON\"", "\"Yaml\"", "\"xml\"", "1"};
  static constexpr std::string_view kScorers[] = {
      "\"heuristic\"", "\"compact\"", "\"key_order\"", "\"keyorder\"", "\"Key-Order\"",
      "\"HEURISTIC\"", "\"random\"", "true"};
  static constexpr std::string_view kStrategies[] = {
      "\"sample\"", "\"condense\"", "\"CONDENSE\"", "\"Sample\"", "\"both\"", "[]"};
  static constexpr std::string_view kBools[] = {"true", "false", "0", "\"true\""};

  std::string out = "{\"max_chars\":" + count_value(in, 0, 400);
  auto add = [&](std::string_view key, const std::string& value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += value;
  };
  const std::uint16_t present = in.ConsumeIntegral<std::uint16_t>();
  if (present & 1) add("indent", std::to_string(in.ConsumeIntegralInRange<int>(0, 9)));
  if (present & 2) add("format", std::string(pick(in, kFormats)));
  if (present & 4) add("input_format", std::string(pick(in, kFormats)));
  if (present & 8) add("field_scorer", std::string(pick(in, kScorers)));
  if (present & 16) add("array_strategy", std::string(pick(in, kStrategies)));
  if (present & 32) add("max_samples", count_value(in, 0, 8));
  if (present & 64) add("keep_last_item", std::string(pick(in, kBools)));
  if (present & 128) add("string_head_chars", count_value(in, 0, 600));
  if (present & 256) add("string_section_chars", count_value(in, 0, 150));
  if (present & 512) add("string_min_section_chars", count_value(in, 0, 30));
  if (present & 1024) add("min_partial_chars", count_value(in, 0, 80));
  if (present & 2048) add("explain", std::string(pick(in, kBools)));
  if (present & 4096) add("protect", protect_value(in));
  if (present & 8192) add("arguments", string_value(in, 24));
  if (present & 16384) add("max_chars", count_value(in, 0, 2000));
  if (present & 32768) add("unknown", "1");
  add_rules(in, out);
  return out + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const void* nul = std::memchr(data, 0, size);
  std::size_t doc_len = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
  std::string doc(reinterpret_cast<const char*>(data), doc_len);
  FuzzedDataProvider in(nul ? data + doc_len + 1 : data, nul ? size - doc_len - 1 : 0);
  bool planting = false;
  std::string options = options_text(in, planting);

  // Secrets planted in a document that reads as JSON or YAML, written back
  // in its format, with redaction asked for last.
  std::size_t planted = 0;
  if (planting && !holds_marker(doc) && quendra::unicode::valid_utf8(doc)) {
    quendra::Arena arena;
    if (auto json = quendra::json::parse(doc, arena); json.ok()) {
      std::string text;
      quendra::json::write_value(text, plant(json.value(), in, arena, planted), quendra::Layout{0});
      doc = std::move(text);
    } else if (auto yaml = quendra::yaml_in::parse(doc, arena); yaml.ok()) {
      doc = quendra::yaml::render(plant(yaml.value(), in, arena, planted), 2);
    }
    options.insert(options.size() - 1, ",\"redact\":true");
  }

  std::string envelope;
  std::string broken = quendra::testing::shrink_violation(doc, options, &envelope);
  if (!broken.empty()) fail(broken.c_str(), options);
  if (envelope == quendra::envelope_err("internal error (panic) in quendra")) {
    fail("internal error", options);
  }
  if (planted > 0 && holds_marker(envelope)) fail("a planted secret came out", envelope);

  // The C entry point, with buffers of exactly the texts' sizes.
  std::uint8_t* doc_buf = quendra_alloc(doc.size());
  std::uint8_t* opt_buf = quendra_alloc(options.size());
  if (!doc.empty()) std::memcpy(doc_buf, doc.data(), doc.size());
  if (!options.empty()) std::memcpy(opt_buf, options.data(), options.size());
  std::size_t out_len = 0;
  std::uint8_t* out = quendra_shrink(doc_buf, doc.size(), opt_buf, options.size(), &out_len);
  if (std::string_view(reinterpret_cast<const char*>(out), out_len) != envelope) {
    fail("C entry point differs", options);
  }
  quendra_free(out, out_len);
  quendra_free(doc_buf, doc.size());
  quendra_free(opt_buf, options.size());
  return 0;
}
