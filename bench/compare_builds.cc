// Compares two builds of the library request by request. Each request (a
// generated document and options text) is sent to both builds, loaded side by
// side with dlopen, and their envelopes are compared byte for byte. Use it
// around any change that must not change an output: build the old tree once,
// keep its libquendra.so, and run
//
//   build-bench/bench/compare_builds OLD/libquendra.so NEW/libquendra.so [--count N] [--seed S]
//                  [--out DIR] [--corpus FILE]... [--budget-units] [--rules] [--host-tokens]
//
// Documents come from a seeded generator: random JSON values, arrays of
// records sharing their keys, web-API pages, texts with sentences, lines and
// paragraphs, non-ASCII and escaped characters, YAML (written by the old build
// from a generated document, plus hand-written YAML features), and broken
// input. Options cover every key, budgets from 0 to above the document's
// size, protect patterns and queries made of the document's own keys and
// words, and invalid values (with --budget-units, budgets in bytes and UTF-16
// units too, and with --rules the options root, exclude, redact and
// redact_paths, for builds that both know them; with --host-tokens a share of
// the requests counts its budget in tokens with a host counter of one token
// per four bytes, rounded up, and the envelopes are compared but for the
// report members that name the counter, which only newer builds write).
// Each --corpus file is also
// sent with a spread of option sets. On a difference the request and both envelopes go to DIR
// (default ./compare-diffs) and the exit status is 1.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using ShrinkFn = std::uint8_t* (*)(const std::uint8_t*, std::size_t, const std::uint8_t*,
                                   std::size_t, std::size_t*);
using FreeFn = void (*)(std::uint8_t*, std::size_t);

using Counter = std::size_t (*)(const std::uint8_t*, std::size_t, void*);
using ShrinkCountedFn = std::uint8_t* (*)(const std::uint8_t*, std::size_t, const std::uint8_t*,
                                          std::size_t, Counter, void*, std::size_t*);

// The host counter of --host-tokens: one token per four bytes, rounded up.
std::size_t byte_quads(const std::uint8_t*, std::size_t len, void*) { return (len + 3) / 4; }

struct Library {
  ShrinkFn shrink = nullptr;
  ShrinkCountedFn shrink_counted = nullptr;  // absent from builds before token budgets
  FreeFn free = nullptr;

  bool load(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "compare_builds: %s\n", dlerror());
      return false;
    }
    shrink = reinterpret_cast<ShrinkFn>(dlsym(handle, "quendra_shrink"));
    free = reinterpret_cast<FreeFn>(dlsym(handle, "quendra_free"));
    shrink_counted = reinterpret_cast<ShrinkCountedFn>(dlsym(handle, "quendra_shrink_with_counter"));
    return shrink != nullptr && free != nullptr;
  }

  // The envelope of (doc, options), counted by byte_quads when `counted`.
  std::string call(std::string_view doc, std::string_view options, bool counted = false) const {
    std::size_t len = 0;
    const auto* d = reinterpret_cast<const std::uint8_t*>(doc.data());
    const auto* o = reinterpret_cast<const std::uint8_t*>(options.data());
    std::uint8_t* out = counted ? shrink_counted(d, doc.size(), o, options.size(), byte_quads, nullptr, &len)
                                : shrink(d, doc.size(), o, options.size(), &len);
    std::string text(reinterpret_cast<const char*>(out), len);
    free(out, len);
    return text;
  }
};

// `envelope` without the report members that name a token counter
// (",\"budget_unit\":\"tokens\",\"tokenizer\":...,\"token_counts\":N"), which
// builds before the built-in tokenizer do not write.
std::string without_counter_members(std::string envelope) {
  const std::size_t at = envelope.rfind(",\"budget_unit\":\"tokens\",\"tokenizer\":");
  if (at == std::string::npos) return envelope;
  std::size_t end = envelope.find(",\"token_counts\":", at);
  if (end == std::string::npos) return envelope;
  end += std::strlen(",\"token_counts\":");
  while (end < envelope.size() && envelope[end] >= '0' && envelope[end] <= '9') ++end;
  envelope.erase(at, end - at);
  return envelope;
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    // splitmix64
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <typename T, std::size_t N>
  const T& pick(const T (&list)[N]) {
    return list[below(N)];
  }

 private:
  std::uint64_t s_;
};

constexpr const char* kKeys[] = {
    "id",         "name",      "title",      "description", "url",       "html_url",
    "avatar_url", "created_at", "updated_at", "status",      "state",     "type",
    "user",       "owner",     "login",      "email",       "tags",      "labels",
    "items",      "data",      "results",    "count",       "total",     "price",
    "score",      "stars",     "language",   "body",        "summary",   "node_id",
    "uuid",       "version",   "meta",       "links",       "self",      "next",
    "a",          "b",         "x",          "",            "firstName", "XMLParser",
    "item2Name",  "$ref",      "café",       "日本",         "value",     "values",
    "config",     "enabled",   "port",       "host",        "path",      "weight"};

constexpr const char* kWords[] = {
    "release", "build",  "fix",    "network", "cache",  "latency", "user",  "query",
    "index",   "shard",  "stars",  "token",   "session", "render", "layout", "stream",
    "price",   "parser", "schema", "language", "the",   "and",     "of",    "café",
    "naïve",   "日本語",  "😀",     "x",       "2024",   "12345",   "ok",    "Zig"};

// Pieces of generated strings: words, blanks, sentence ends, line and
// paragraph breaks, escapes, control and non-ASCII characters.
constexpr const char* kFragments[] = {
    "alpha", "beta",  "gamma", " ",     " ",   " ",    ". ",   "! ",   "? ",   "\n",
    "\n\n",  "\r\n",  "\"",    "\\",    "\t",  "\x01", "\x7f", "é",    "中文", "😀",
    ",",     "word",  "x",     "0123",  "  ",  "?",    "…",    "\v",   "\f",   "\r",
    "-",     "#",     ":",     "- ",    "'",   "&a",   "*b",   "null", "true", "1.5"};

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Decodes the JSON string starting at `pos` (the opening quote) of an
// envelope; enough for the library's own escapes.
std::string decode_json_string(std::string_view s, std::size_t pos) {
  std::string out;
  for (std::size_t i = pos + 1; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        unsigned cp = static_cast<unsigned>(std::stoul(std::string(s.substr(i + 1, 4)), nullptr, 16));
        i += 4;
        if (cp < 0x80) {
          out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        break;
      }
      default: out.push_back(e);
    }
  }
  return out;
}

class Generator {
 public:
  explicit Generator(Rng& rng) : rng_(rng) {}

  std::string text() {
    std::string out;
    std::size_t parts = rng_.chance(25) ? 20 + rng_.below(150) : rng_.below(12);
    if (rng_.chance(30)) {
      // Prose: sentences of words.
      std::size_t sentences = 1 + rng_.below(rng_.chance(30) ? 30 : 6);
      for (std::size_t s = 0; s < sentences; ++s) {
        std::size_t n = 2 + rng_.below(14);
        for (std::size_t w = 0; w < n; ++w) {
          if (w) out.push_back(' ');
          out += rng_.pick(kWords);
        }
        out += rng_.chance(70) ? ". " : rng_.chance(50) ? "?\n" : "!\n\n";
      }
      return out;
    }
    for (std::size_t i = 0; i < parts; ++i) {
      out += rng_.chance(60) ? rng_.pick(kWords) : rng_.pick(kFragments);
    }
    return out;
  }

  std::string number() {
    static constexpr const char* kNumbers[] = {"0",    "-12",  "3.5e10", "42",  "12345678901234567890",
                                               "7",    "-0",   "1E-7",   "0.5", "100000000",
                                               "2024", "3.14", "-1.25e+3"};
    if (rng_.chance(40)) return std::to_string(rng_.below(100000));
    return rng_.pick(kNumbers);
  }

  void value(std::string& out, std::size_t depth) {
    std::size_t pick = rng_.below(depth >= 5 ? 4 : 8);
    switch (pick) {
      case 0: out += rng_.chance(50) ? "null" : rng_.chance(50) ? "true" : "false"; return;
      case 1: out += number(); return;
      case 2:
      case 3: append_json_string(out, text()); return;
      case 4:
      case 5: array(out, depth); return;
      default: object(out, depth, keys(rng_.below(rng_.chance(10) ? 25 : 7))); return;
    }
  }

  // Keys of one object; now and then one repeats, as JSON allows.
  std::vector<std::string> keys(std::size_t n) {
    std::vector<std::string> out;
    bool repeats = rng_.below(400) == 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::string key = rng_.pick(kKeys);
      if (repeats || std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
    }
    return out;
  }

  void object(std::string& out, std::size_t depth, const std::vector<std::string>& keys) {
    out.push_back('{');
    bool first = true;
    for (const std::string& k : keys) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, k);
      out.push_back(':');
      value(out, depth + 1);
    }
    out.push_back('}');
  }

  void array(std::string& out, std::size_t depth) {
    std::size_t n = rng_.chance(20) ? 10 + rng_.below(rng_.chance(20) ? 300 : 60) : rng_.below(8);
    out.push_back('[');
    int style = static_cast<int>(rng_.below(3));
    // Records share a key list, with a few keys missing or added per record.
    std::vector<std::string> shared = keys(2 + rng_.below(12));
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out.push_back(',');
      if (style == 0 && !rng_.chance(5)) {
        std::vector<std::string> ks;
        for (const std::string& k : shared) {
          if (!rng_.chance(10)) ks.push_back(k);
        }
        std::string extra = rng_.pick(kKeys);
        if (rng_.chance(10) && std::find(ks.begin(), ks.end(), extra) == ks.end()) ks.push_back(extra);
        object(out, depth + 1, ks);
      } else if (style == 1) {
        if (rng_.chance(50)) {
          out += number();
        } else {
          append_json_string(out, text());
        }
      } else {
        value(out, depth + 1);
      }
    }
    out.push_back(']');
  }

  // A page of an API answer: records with nested owners, links and metadata.
  std::string api_page() {
    std::string out = "{\"data\":[";
    std::size_t n = 2 + rng_.below(40);
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out.push_back(',');
      std::string id = std::to_string(4210000 + rng_.below(100000));
      out += "{\"id\":" + id + ",\"node_id\":\"PRJ_kgDO" + id + "x\",\"name\":";
      append_json_string(out, std::string(rng_.pick(kWords)) + "-" + rng_.pick(kWords));
      out += ",\"description\":";
      append_json_string(out, text());
      out += ",\"html_url\":\"https://forge.example.org/p/" + id + "\",\"stars\":" +
             std::to_string(rng_.below(5000)) + ",\"language\":";
      append_json_string(out, rng_.pick(kWords));
      out += ",\"owner\":{\"login\":\"u" + std::to_string(rng_.below(900)) +
             "\",\"avatar_url\":\"https://avatars.example.org/" + id +
             "?v=4\",\"type\":\"User\"},\"topics\":[";
      std::size_t topics = rng_.below(5);
      for (std::size_t t = 0; t < topics; ++t) {
        if (t) out.push_back(',');
        append_json_string(out, rng_.pick(kWords));
      }
      out += "],\"created_at\":\"2024-0" + std::to_string(1 + rng_.below(9)) + "-1" +
             std::to_string(rng_.below(10)) + "T09:42:17Z\",\"archived\":";
      out += rng_.chance(20) ? "true" : "false";
      if (rng_.chance(60)) out += ",\"license\":{\"key\":\"mit\",\"name\":\"MIT License\"}";
      out.push_back('}');
    }
    out += "],\"meta\":{\"page\":3,\"per_page\":40,\"total\":1437},\"links\":{\"self\":"
           "\"https://api.example.org/v2/projects?page=3\",\"next\":"
           "\"https://api.example.org/v2/projects?page=4\"}}";
    return out;
  }

  std::string document() {
    std::string out;
    switch (rng_.below(10)) {
      case 0:
      case 1: return api_page();
      case 2: array(out, 0); return out;
      case 3: append_json_string(out, text()); return out;
      default: object(out, 0, keys(1 + rng_.below(rng_.chance(20) ? 30 : 8))); return out;
    }
  }

 private:
  Rng& rng_;
};

// Hand-written YAML that exercises the reader beyond what the writer makes.
constexpr const char* kYamlDocs[] = {
    "key: value\nlist:\n  - 1\n  - two\n  - 3.5\n",
    "base: &b {x: 1, y: [a, b]}\ncopy: *b\nmore: *b\n",
    "text: |\n  line one\n  line two\n\n  after a blank\nfolded: >\n  folded text\n  continues here\n",
    "- |+\n  kept\n\n- |-\n  stripped\n- 'single ''quoted'''\n- \"double\\tquoted\\u00e9\"\n",
    "---\na: 1\n---\nb: 2\n...\n",
    "? plain\n: value\nnull: ~\nbool: yes\nb2: true\noct: 0o17\nhex: 0x1F\ninf: .inf\nf: 1.5e3\n",
    "records:\n  - {id: 1, name: Ada, role: admin}\n  - {id: 2, name: Grace, role: dev}\n"
    "  - {id: 3, name: Edsger, role: dev}\n  - {id: 4, name: Barbara, role: dev}\n",
    "%YAML 1.2\n---\n!!str 123: !!int \"42\"\ntagged: !custom value\n",
    "a: [1, 2\n",
    "a: b: c\n",
    "key: value\n  bad indent: 1\n",
    "# only a comment\n",
    "plain text that is\nspread over lines\nwith no structure\n",
    "<html><body>Not found</body></html>\n",
};

// A protect, exclude or redact_paths value: a pattern or a list of them,
// made of the generator's keys and "*".
std::string pattern_list(Rng& rng) {
  std::string list = "[";
  std::size_t n = 1 + rng.below(3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) list.push_back(',');
    std::string p;
    if (rng.chance(30)) p += "/";
    std::size_t segs = 1 + rng.below(3);
    for (std::size_t s = 0; s < segs; ++s) {
      if (s) p += "/";
      p += rng.chance(25) ? "*" : rng.pick(kKeys);
    }
    append_json_string(list, p);
  }
  list.push_back(']');
  return list;
}

std::string options(Rng& rng, std::size_t doc_chars, const std::vector<std::string>& words,
                    bool budget_units, bool rules, bool host_tokens) {
  std::string out = "{";
  auto member = [&](const std::string& key, const std::string& value) {
    if (out.size() > 1) out.push_back(',');
    append_json_string(out, key);
    out.push_back(':');
    out += value;
  };
  // Budget: mostly a share of the document's size, sometimes a fixed one.
  static constexpr double kShares[] = {0.01, 0.03, 0.05, 0.1, 0.2, 0.3, 0.5, 0.7, 0.9, 1.0, 1.3};
  static constexpr std::size_t kFixed[] = {0, 1, 5, 13, 20, 40, 80, 150, 300, 1000};
  std::size_t budget = rng.chance(75) ? static_cast<std::size_t>(static_cast<double>(doc_chars) *
                                                                 rng.pick(kShares))
                                      : rng.pick(kFixed);
  if (!rng.chance(3)) member("max_chars", std::to_string(budget));
  static constexpr const char* kUnits[] = {"\"chars\"", "\"bytes\"", "\"utf16\"", "\"Bytes\""};
  if (budget_units && rng.chance(50)) member("budget_unit", rng.pick(kUnits));
  if (host_tokens && rng.chance(25)) member("budget_unit", "\"tokens\"");
  static constexpr const char* kIndents[] = {"0", "0", "0", "2", "2", "2", "4", "3", "1"};
  if (rng.chance(85)) member("indent", rng.pick(kIndents));
  static constexpr const char* kFormats[] = {"\"json\"", "\"yaml\"", "\"auto\"", "\"YML\""};
  if (rng.chance(30)) member("format", rng.pick(kFormats));
  if (rng.chance(50)) member("array_strategy", rng.chance(70) ? "\"condense\"" : "\"sample\"");
  static constexpr const char* kScorers[] = {"\"heuristic\"", "\"compact\"", "\"key_order\"",
                                             "\"Key-Order\""};
  if (rng.chance(30)) member("field_scorer", rng.pick(kScorers));
  if (rng.chance(20)) member("max_samples", std::to_string(rng.below(6)));
  if (rng.chance(20)) member("keep_last_item", rng.chance(50) ? "true" : "false");
  if (rng.chance(20)) member("min_partial_chars", std::to_string(rng.below(120)));
  if (rng.chance(15)) member("string_head_chars", std::to_string(rng.below(600)));
  if (rng.chance(15)) member("string_section_chars", std::to_string(rng.below(150)));
  if (rng.chance(15)) member("string_min_section_chars", std::to_string(rng.below(40)));
  if (rng.chance(30)) member("explain", rng.chance(80) ? "true" : "false");
  if (rng.chance(25)) member("protect", pattern_list(rng));
  if (rng.chance(30) && !words.empty()) {
    std::string q;
    std::size_t n = 1 + rng.below(4);
    for (std::size_t i = 0; i < n; ++i) {
      if (i) q += rng.chance(20) ? " and " : " ";
      q += words[rng.below(words.size())];
    }
    if (rng.chance(15)) q += " order by " + words[rng.below(words.size())];
    std::string v;
    append_json_string(v, q);
    member("arguments", rng.chance(80) ? v : "{\"q\":[" + v + ",42]}");
  }
  if (rules) {
    // Pointers into the generated shapes, some naming nothing, some invalid.
    static constexpr const char* kRoots[] = {
        "\"\"", "\"/data\"", "\"/data/0\"", "\"/data/1/owner\"", "\"/items\"", "\"/0\"",
        "\"/links/next\"", "\"/meta\"", "\"/a~1b\"", "\"/nope/x\"", "\"data\"", "7"};
    if (rng.chance(15)) member("root", rng.pick(kRoots));
    if (rng.chance(30)) member("exclude", pattern_list(rng));
    if (rng.chance(30)) member("redact", rng.chance(80) ? "true" : rng.chance(80) ? "false" : "1");
    if (rng.chance(20)) member("redact_paths", rng.chance(90) ? pattern_list(rng) : "7");
  }
  if (rng.chance(3)) {
    static constexpr const char* kBad[] = {
        "\"max_chars\":-1",  "\"indent\":1.5",          "\"format\":\"xml\"",
        "\"unknown\":1",     "\"protect\":[1]",         "\"explain\":\"yes\"",
        "\"field_scorer\":3", "\"array_strategy\":\"x\""};
    if (out.size() > 1) out.push_back(',');
    out += rng.pick(kBad);
  }
  out.push_back('}');
  return out;
}

// `doc` with secrets for redaction to find: sensitive keys in place of some
// keys, credentials after some words.
std::string with_secrets(std::string doc) {
  static constexpr std::pair<std::string_view, std::string_view> kPlants[] = {
      {"\"owner\":", "\"password\":"},
      {"\"meta\":", "\"apiKey\":"},
      {"token", "token Bearer eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0."},
      {"session", "session=https://app:hunter2@db.example.org/x"},
      {"cache", "cache AKIAIOSFODNN7EXAMPLE ghp_16C7e42F292c6912E7710c838347Ae178B4a"}};
  for (const auto& [from, to] : kPlants) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = doc.find(from); at != std::string::npos; at = doc.find(from, done)) {
      out.append(doc, done, at - done);
      out += to;
      done = at + from.size();
    }
    doc = out + doc.substr(done);
  }
  return doc;
}

// Keys and words of a document, for protect patterns and queries.
std::vector<std::string> words_of(std::string_view doc) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : doc) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      cur.push_back(c);
    } else {
      if (cur.size() >= 2) out.push_back(cur);
      cur.clear();
    }
    if (out.size() >= 200) break;
  }
  return out;
}

std::size_t count_chars(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void write_file(const std::string& path, std::string_view data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: compare_builds OLD.so NEW.so [--count N] [--seed S] [--out DIR] "
                 "[--corpus FILE]... [--budget-units] [--rules] [--host-tokens]\n");
    return 2;
  }
  Library old_lib, new_lib;
  if (!old_lib.load(argv[1]) || !new_lib.load(argv[2])) return 2;
  std::size_t count = 4000;
  std::uint64_t seed = 1;
  std::string out_dir = "compare-diffs";
  std::vector<std::string> corpus;
  bool budget_units = false;
  bool rules = false;
  bool host_tokens = false;
  for (int i = 3; i < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--budget-units" || flag == "--rules" || flag == "--host-tokens") {
      (flag == "--rules" ? rules : flag == "--host-tokens" ? host_tokens : budget_units) = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "compare_builds: %s needs a value\n", argv[i]);
      return 2;
    }
    if (flag == "--count") {
      count = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--seed") {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--out") {
      out_dir = argv[i + 1];
    } else if (flag == "--corpus") {
      corpus.push_back(argv[i + 1]);
    } else {
      std::fprintf(stderr, "compare_builds: unknown flag %s\n", argv[i]);
      return 2;
    }
  }

  if (host_tokens && (old_lib.shrink_counted == nullptr || new_lib.shrink_counted == nullptr)) {
    std::fprintf(stderr, "compare_builds: --host-tokens needs two builds with token counters\n");
    return 2;
  }
  Rng rng(seed);
  Generator gen(rng);
  std::size_t differ = 0;
  std::size_t errors = 0;
  std::size_t pruned = 0;
  double old_seconds = 0;
  double new_seconds = 0;
  auto check = [&](std::size_t n, const std::string& doc, const std::string& opts) {
    const bool counted = host_tokens && opts.find("\"budget_unit\":\"tokens\"") != std::string::npos;
    auto t0 = std::chrono::steady_clock::now();
    std::string a = old_lib.call(doc, opts, counted);
    auto t1 = std::chrono::steady_clock::now();
    std::string b = new_lib.call(doc, opts, counted);
    auto t2 = std::chrono::steady_clock::now();
    if (counted) {
      a = without_counter_members(std::move(a));
      b = without_counter_members(std::move(b));
    }
    old_seconds += std::chrono::duration<double>(t1 - t0).count();
    new_seconds += std::chrono::duration<double>(t2 - t1).count();
    if (a.starts_with("{\"ok\":false")) {
      ++errors;
      if (std::getenv("COMPARE_ERRORS")) std::fprintf(stderr, "%.60s\n", a.c_str() + 20);
    }
    if (a.find("\"pruned\":true") != std::string::npos) ++pruned;
    if (a == b) return;
    if (differ == 0) std::system(("mkdir -p '" + out_dir + "'").c_str());
    if (differ < 20) {
      std::string base = out_dir + "/" + std::to_string(n);
      write_file(base + ".doc", doc);
      write_file(base + ".options", opts);
      write_file(base + ".old", a);
      write_file(base + ".new", b);
      std::fprintf(stderr, "request %zu differs: %s.{doc,options,old,new}\n", n, base.c_str());
    }
    ++differ;
  };

  std::size_t n = 0;
  for (; n < count; ++n) {
    std::string doc;
    if (rng.chance(4)) {
      doc = kYamlDocs[rng.below(std::size(kYamlDocs))];
    } else {
      doc = gen.document();
      if (rules && rng.chance(50)) doc = with_secrets(doc);
      if (rng.chance(20)) {
        // The same document as YAML text, written by the old build.
        std::string env = old_lib.call(doc, "{\"format\":\"yaml\",\"max_chars\":100000000}");
        std::size_t at = env.find("\"text\":");
        if (at != std::string::npos) doc = decode_json_string(env, at + 7);
      } else if (rng.chance(3)) {
        doc.insert(rng.below(doc.size()), rng.chance(50) ? "\xff" : "}");  // broken input
      }
    }
    std::vector<std::string> words = words_of(doc);
    check(n, doc, options(rng, count_chars(doc), words, budget_units, rules, host_tokens));
  }
  for (const std::string& path : corpus) {
    std::ifstream in(path, std::ios::binary);
    std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words = words_of(doc);
    for (int k = 0; k < 40; ++k, ++n) {
      check(n, doc, options(rng, count_chars(doc), words, budget_units, rules, host_tokens));
    }
  }
  std::printf("compare_builds: %zu requests (%zu pruned, %zu errors), %zu differ; %.2f s old, %.2f s new\n",
              n, pruned, errors, differ, old_seconds, new_seconds);
  return differ == 0 ? 0 : 1;
}
