// Root, exclusion and redaction through the library: exact outputs for each
// rule, and the report's counts of them.
#include "rules/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace quendra
