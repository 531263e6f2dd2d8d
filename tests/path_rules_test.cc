// Root, exclusion and redaction through the library: exact outputs for each
// rule, and generated documents with planted secrets, none of which may come
// out under any strategy, unit or budget.
#include "rules/path_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/yaml.h"
#include "document/yaml_in.h"
#include "lib.h"
#include "shrink_check.h"
#include "tree.h"

namespace quendra {
namespace {

using namespace quendra::testing;

// `text` as a JSON string.
std::string quote(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

TEST(PathRulesRoot, PointsIntoTheDocument) {
  const std::string doc =
      R"({"data":[{"id":1,"tags":["a","b"]},{"id":2}],"a/b":{"m~n":"x"},"k":1,"k":2,"":{"":"e"}})";
  struct Case {
    std::string doc;
    const char *root, *text, *error;
  } const kCases[] = {
      {doc, R"("")", R"({"data":[{"id":1,"tags":["a","b"]},{"id":2}],"a/b":{"m~n":"x"},"k":1,"k":2,"":{"":"e"}})", ""},
      {doc, R"("/data")", R"([{"id":1,"tags":["a","b"]},{"id":2}])", ""},
      {doc, R"("/data/0/tags/1")", R"("b")", ""},
      {doc, R"("/a~1b/m~0n")", R"("x")", ""},
      {doc, R"("/k")", "2", ""},  // the last member of a repeated key
      {doc, R"("/")", R"({"":"e"})", ""},
      {doc, R"("//")", R"("e")", ""},
      {"a:\n  b: [1, 2]\n", R"("/a/b")", "- 1\n- 2\n", ""},
      {doc, R"("/nope/deeper")", "", "root not found: /nope"},
      {doc, R"("/data/2/id")", "", "root not found: /data/2"},
      {doc, R"("/data/01")", "", "root not found: /data/01"},
      {doc, R"("/data/-")", "", "root not found: /data/-"},
      {doc, R"("/data/18446744073709551617")", "", "root not found: /data/18446744073709551617"},
      {doc, R"("/data/0/id/0")", "", "root not found: /data/0/id/0"},
      {doc, R"("/a~2b")", "", "root not found: /a~2b"},
      {doc, R"("/a~1b/m~n")", "", "root not found: /a~1b/m~n"},
      {doc, R"("data")", "", "invalid options: root must be a JSON Pointer"},
      {doc, "5", "", "invalid options: root must be a JSON Pointer"},
      {"[1,", R"("/x")", "", "invalid JSON input: unexpected end of input at line 1, column 4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.root);
    const Shrunk s = run(c.doc, std::string(R"({"indent":0,"root":)") + c.root + "}");
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.text, c.text);
  }
}

TEST(PathRulesRedact, SensitiveKeys) {
  // The README's examples and each word sequence, words cut at digits too;
  // then keys that only look so.
  const std::vector<std::string> sensitive = {
      "db_password", "githubToken", "aws_secret_access_key", "X-Api-Key", "Set-Cookie",
      "next_page_token", "passwd", "apikey", "accessKey", "private-key", "auth", "Authorization",
      "credential", "credentials", "SESSIONID", "sessionId", "APIKey", "password2", "token1",
      "v2token"};
  const std::vector<std::string> plain = {"author", "tokens_used", "cursor", "next", "secretary",
                                          "keyboard", "session", "api", "private", "OAuth",
                                          "sessions_id", "oauth2", "api2key"};
  std::string doc = "{", want = "{";
  for (const auto* keys : {&sensitive, &plain}) {
    for (const std::string& k : *keys) {
      doc += quote(k) + ":[1],";
      want += quote(k) + (keys == &sensitive ? R"(:"[redacted]",)" : ":[1],");
    }
  }
  doc.back() = want.back() = '}';
  const Shrunk s = run(doc, R"({"indent":0,"redact":true})");
  EXPECT_EQ(s.text, want);
  EXPECT_EQ(s.summary, "whole values_redacted=" + std::to_string(sensitive.size()));
}

TEST(PathRulesRedact, SecretShapesInsideStrings) {
  struct Case {
    const char *in, *out;
    int count;
  } const kCases[] = {
      {"GET /me 200 Authorization: Bearer abc.DEF-1_x took 3 ms",
       "GET /me 200 Authorization: Bearer [redacted] took 3 ms", 1},
      {"hdr=\"authorization: BASIC dXNlcjpwYXNz\" then", "hdr=\"authorization: BASIC [redacted]\" then", 1},
      {"bEaReR\t\tx'y", "bEaReR\t\t[redacted]'y", 1},
      {"Basically the Bearer. OAuthBearer x, basic\nx", "Basically the Bearer. OAuthBearer x, basic\nx", 0},
      {"connect postgres://app:s3cr3t@db.internal:5432/prod failed",
       "connect postgres://app:[redacted]@db.internal:5432/prod failed", 1},
      {"redis://:p@ss@cache:6379 https://user@host/a:b@c http://h:80/",
       "redis://:[redacted]@cache:6379 https://user@host/a:b@c http://h:80/", 1},
      {"token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln-_x; then", "token=[redacted]; then", 1},
      {"unsigned eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0. eyJ.x eyJa..b", "unsigned [redacted] eyJ.x eyJa..b", 1},
      {"key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----\nafter",
       "key:\n[redacted]\nafter", 1},
      {"cut -----BEGIN PRIVATE KEY-----\nMIIEvQ\nno end", "cut [redacted]", 1},
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
       "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", 0},
      {"aws AKIAIOSFODNN7EXAMPLE and ASIAY34FZKBOKMUTVV7A, AKIAshort", "aws [redacted] and [redacted], AKIAshort", 2},
      {"ghp_16C7e42F292c6912E7 gho_x ghu_y ghs_z ghr_w github_pat_11AB_cd ghx_1 ghp_",
       "[redacted] [redacted] [redacted] [redacted] [redacted] [redacted] ghx_1 ghp_", 6},
      {"xoxa-1 xoxb-123-456-abc xoxp-9 xoxr-z xoxc-1 glpat-Ab_9-x", "[redacted] [redacted] [redacted] [redacted] xoxc-1 [redacted]", 5},
      // Overlapping matches count once.
      {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln", "Authorization: Bearer [redacted]", 1},
      {"https://u:ghp_abc@github.com/x Bearer xoxb-1", "https://u:[redacted]@github.com/x Bearer [redacted]", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    const Shrunk s = run("{\"log\":" + quote(c.in) + ",\"Bearer abc\":1}", R"({"indent":0,"redact":true})");
    EXPECT_EQ(s.text, "{\"log\":" + quote(c.out) + ",\"Bearer abc\":1}");
    EXPECT_EQ(s.summary, c.count ? "whole values_redacted=" + std::to_string(c.count) : "whole");
  }
}

TEST(PathRules, ExclusionRedactionAndProtection) {
  const std::string user = R"({"user":{"name":"ann","password":"hunter2","bio":"a biography that goes on and on"}})";
  const std::string log =
      R"({"log":"2024-05-01 GET /v1/me Authorization: Bearer abc123 took 12 ms","n":[1,2,3]})";
  struct Case {
    const char* name;
    std::string doc;
    const char *options, *text, *summary;
  } const kCases[] = {
      {"a protected secret stays, redacted", user, R"({"redact":true,"protect":["password"],"max_chars":40})",
       R"({"user":{"password":"[redacted]","2 keys omitted":"…"}})",
       "unfit keys_omitted=2 containers_collapsed=2 values_redacted=1"},
      {"a protected string whose budget cannot hold it", log, R"({"redact":true,"protect":["log"],"max_chars":50})",
       R"({"log":"2024-05-01 GET /v1/me Authorization: Bearer [redacted] took 12 ms","n":[1,2,3]})",
       "unfit values_redacted=1"},
      {"the redacted document is returned", R"({"password":"hunter2"})", R"({"redact":true})",
       R"({"password":"[redacted]"})", "whole values_redacted=1"},
      {"members excluded anywhere", R"({"a":1,"trace":{"x":1},"b":[{"trace":2,"c":3}]})", R"({"exclude":"trace"})",
       R"({"a":1,"b":[{"c":3}]})", "whole values_excluded=2"},
      {"array items excluded", R"({"items":[1,2,3],"keep":[4],"x":{"items":[5]}})", R"({"exclude":["/items/*"]})",
       R"({"items":[],"keep":[4],"x":{"items":[5]}})", "whole values_excluded=3"},
      {"exclusion wins over protection", R"({"a":{"trace":"t","b":1}})", R"({"exclude":"trace","protect":"trace"})",
       R"({"a":{"b":1}})", "whole values_excluded=1"},
      {"paths redacted without redact", R"({"a":{"ssn":"1","password":"p"},"ssn":"2","l":[1,{"x":2}]})",
       R"({"redact_paths":["/a/ssn","l/*"]})", R"({"a":{"ssn":"[redacted]","password":"p"},"ssn":"2","l":["[redacted]","[redacted]"]})",
       "whole values_redacted=3"},
      {"what exclusion removes inside a redacted value counts",
       R"({"password":{"trace":1,"x":[{"trace":2}]},"trace":{"token":"t"}})", R"({"redact":true,"exclude":"trace"})",
       R"({"password":"[redacted]"})", "whole values_redacted=1 values_excluded=3"},
      {"the rules apply below the root", R"({"d":{"trace":1,"token":"t","k":"Basic x"},"token":"u"})",
       R"({"root":"/d","redact":true,"exclude":"/trace"})", R"({"token":"[redacted]","k":"Basic [redacted]"})",
       "whole values_redacted=2 values_excluded=1"},
      {"every copy of a YAML alias counts",
       "creds: &c\n  password: hunter2\n  url: https://u:pw@h/x\ncopy: *c\nlog: &l Bearer abc\nagain: *l\n",
       R"({"redact":true})",
       "creds:\n  password: \"[redacted]\"\n  url: https://u:[redacted]@h/x\ncopy:\n  password: \"[redacted]\"\n"
       "  url: https://u:[redacted]@h/x\nlog: Bearer [redacted]\nagain: Bearer [redacted]\n",
       "yaml whole values_redacted=6"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string options = c.options;
    options.insert(1, R"("indent":0,)");
    const Shrunk s = run(c.doc, options);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.summary, c.summary);
  }
}

TEST(PathRules, ReportCountsOnlyWhenAskedFor) {
  // The document as it is measured is the redacted one (its text: the table above).
  EXPECT_NE(shrink(R"({"password":"hunter2"})", R"({"indent":0,"redact":true})").find(R"("input_chars":25,)"),
            std::string::npos);
  const std::string counted = R"("dropped_fields":[],"values_redacted":0,"values_excluded":0}})";
  const std::string plain = R"("dropped_fields":[]}})";
  struct Case {
    const char* options;
    const std::string& tail;
  } const kCases[] = {
      {R"({"redact":false})", counted}, {R"({"exclude":[]})", counted}, {R"({"redact_paths":"/"})", counted},
      {R"({"exclude":"zz","max_chars":0})", counted}, {R"({"root":""})", plain}, {"{}", plain},
  };
  for (const Case& c : kCases) EXPECT_TRUE(shrink(R"({"a":[1,2]})", c.options).ends_with(c.tail)) << c.options;
}

// Secrets planted in a generated document, and what the rules must do with
// them. Every secret text holds "zq7", which nothing else in the document
// holds (in any case).
struct Planted {
  std::size_t redacted = 0, excluded = 0;
  std::size_t next = 0;  // for telling the secrets apart

  std::string secret() { return "Zq7s" + std::to_string(next++) + "x"; }

  // A log line with one secret shape in it, chosen by `k`.
  std::string shape(std::size_t k) {
    const std::string s = secret();
    switch (k % 10) {
      case 0: return "Authorization: Bearer " + s;
      case 1: return "basic " + s;
      case 2: return "https://bob:" + s + "@db.example.com/x";
      case 3: return "eyJhbGciOiJub25lIn0." + s + ".sig";
      case 4: return "-----BEGIN EC PRIVATE KEY-----\n" + s + "\n-----END EC PRIVATE KEY-----";
      case 5: return "AKIAZQ7S" + std::string(12 - std::to_string(next).size(), '0') + std::to_string(next);
      case 6: return "ghp_" + s;
      case 7: return "github_pat_" + s;
      case 8: return "xoxb-" + s;
      default: return "glpat-" + s;
    }
  }

  // Plants into `v` at `depth`: sensitive members, members to exclude and
  // values at redact paths in objects, secret shapes in strings.
  Value plant(const Value& v, Generator& gen, std::size_t depth) {
    if (v.is_string()) {
      if (!gen.chance(30)) return v;
      ++redacted;
      return str(std::string(v.text()) + " " + shape(gen.below(10)) + " " + std::string(v.text()));
    }
    if (v.is_array()) {
      std::vector<Value> items(v.items().begin(), v.items().end());
      for (Value& item : items) item = plant(item, gen, depth + 1);
      return arr(items);
    }
    if (!v.is_object()) return v;
    std::vector<Member> members;
    for (const Member& m : v.members()) members.push_back({m.key, plant(m.value, gen, depth + 1)});
    static constexpr const char* kKeys[] = {"password", "apiKey", "X-Auth-Token", "session_id", "Cookie"};
    // A secret value, or a whole subtree with one in it.
    auto hidden = [&] {
      return gen.chance(50) ? str(secret()) : arr({gen.value(depth + 1), obj({{"k", str(secret())}})});
    };
    for (int i = 0; i < 3; ++i) {
      if (!gen.chance(25)) continue;
      const std::size_t at = gen.below(members.size() + 1);
      switch (gen.below(4)) {
        case 0: members.insert(members.begin() + at, {str(gen.pick(kKeys)), hidden()}); ++redacted; break;
        case 1: members.insert(members.begin() + at, {str("internal"), hidden()}); ++redacted; break;
        case 2: members.insert(members.begin() + at, {str("trace"), hidden()}); ++excluded; break;
        default:
          members.insert(members.begin() + at, {str("dropped"), arr({hidden(), str(shape(gen.below(10)))})});
          excluded += 2;
      }
    }
    return obj(members);
  }
};

TEST(PathRulesProperties, PlantedSecretsNeverComeOut) {
  const char* const kOptions[] = {
      R"({"indent":0,"max_chars":%)",
      R"({"max_chars":%,"budget_unit":"bytes","array_strategy":"condense","arguments":"name password")",
      R"({"max_chars":%,"format":"yaml","budget_unit":"utf16","protect":["password","trace","*"])",
      R"({"indent":0,"max_chars":%,"array_strategy":"condense","budget_unit":"utf16","explain":true)",
      R"({"max_chars":%,"format":"json","budget_unit":"bytes","protect":"internal")",
      R"({"max_chars":%,"budget_unit":"tokens","array_strategy":"condense")",
  };
  const std::string rules = R"(,"redact":true,"exclude":["trace","dropped/*"],"redact_paths":"internal"})";
  Generator gen(20);
  int yaml_docs = 0, pruned = 0;
  for (int round = 0; round < 30; ++round) {
    Planted planted;
    const Value doc = planted.plant(obj({{"data", gen.value(1)}, {"id", num("1")}}), gen, 0);
    std::vector<std::string> texts = {render(doc)};
    // YAML input when the document's keys are unique, as YAML requires.
    const std::string yaml = yaml::render(doc, 2);
    if (yaml_in::parse(yaml, test_arena()).ok()) texts.push_back(yaml);
    yaml_docs += static_cast<int>(texts.size()) - 1;
    for (const std::string& text : texts) {
      for (const char* shape : kOptions) {
        for (std::size_t budget : {0, 60, 300, 1500, 100000}) {
          std::string options = shape;
          options.replace(options.find('%'), 1, std::to_string(budget));
          options += rules;
          SCOPED_TRACE("round " + std::to_string(round) + " " + options + "\n" + text);
          std::string envelope;
          ASSERT_EQ(shrink_violation(text, options, &envelope, word_tokens), "") << envelope;
          std::string lower = envelope;
          std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
          EXPECT_EQ(lower.find("zq7"), std::string::npos) << envelope;
          const Shrunk s = run(text, options, word_tokens);
          pruned += s.summary.find("whole") == std::string::npos;
          EXPECT_EQ(s.count("values_redacted"), planted.redacted) << s.summary;
          EXPECT_EQ(s.count("values_excluded"), planted.excluded) << s.summary;
        }
      }
    }
  }
  EXPECT_GT(yaml_docs, 5);
  EXPECT_GT(pruned, 300);
}

}  // namespace
}  // namespace quendra
