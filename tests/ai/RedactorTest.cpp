#include "ai/Redactor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quarn::Redactor::redact;

const std::string M(quarn::Redactor::mask);

struct RedactCase {
    const char* name;
    std::string input;
    std::string expected;
};

const RedactCase kRuleCases[] = {
    {"1 PEM private key, across lines",
     "before\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\nq83n\n-----END RSA PRIVATE "
     "KEY-----\nafter",
     "before\n" + M + "\nafter"},
    {"1 PEM shortest match, plain label",
     "-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----\nkeep\n-----BEGIN ENCRYPTED "
     "PRIVATE KEY-----\nBBB\n-----END ENCRYPTED PRIVATE KEY-----",
     M + "\nkeep\n" + M},
    {"2 export of a token keeps export, name and equals", "export GITHUB_TOKEN=abc123 && make",
     "export GITHUB_TOKEN=" + M + " && make"},
    {"2 export with a quoted value", "export my_api_key=\"a b c\"", "export my_api_key=" + M},
    {"3 authorization header to the end of the line; rule 4 then finds nothing",
     "Authorization: Bearer abc.def\nnext line", "Authorization: " + M + "\nnext line"},
    {"4 bearer token", "curl -H \"X-Auth: bearer abc123\" host",
     "curl -H \"X-Auth: bearer " + M + " host"},
    {"5 option named like a secret", "deploy --api-token s3cr3t --verbose",
     "deploy --api-token " + M + " --verbose"},
    {"5 value may not begin with a hyphen", "tool --password -x", "tool --password -x"},
    {"6 user and password after -u", "curl -u alice:wonderland https://example.com",
     "curl -u alice:" + M + " https://example.com"},
    {"7 assignment of a password", "DB_PASSWORD=hunter2 ./run", "DB_PASSWORD=" + M + " ./run"},
    {"7 colon and quotes", "api_key: 'abc def' rest", "api_key: " + M + " rest"},
    {"7 stops at an ampersand", "https://h/?token=abc&page=2", "https://h/?token=" + M + "&page=2"},
    {"8 URL password, user and at-sign kept", "git clone https://bob:pa55w0rd@github.com/x.git",
     "git clone https://bob:" + M + "@github.com/x.git"},
    {"9 password glued to -p of mysql", "mysql -u root -phunter2 shop",
     "mysql -u root -p" + M + " shop"},
    {"10 AI vendor key", "ANTHROPIC=x sk-ant-api03-abcdefghijklmnopQRST_uv", "ANTHROPIC=x " + M},
    {"11 GitHub fine-grained token", "push github_pat_11ABCDEFG0123456789_abcdefghij done",
     "push " + M + " done"},
    {"12 GitHub classic token", "ghp_abcdefghijklmnopqrstuvwxyz0123456789", M},
    {"13 Slack token", "post xoxb-1234-5678-abcdefgh now", "post " + M + " now"},
    {"14 AWS access key id", "id AKIAIOSFODNN7EXAMPLE here", "id " + M + " here"},
    {"15 JSON Web Token", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc_DEF-123 end",
     "jwt " + M + " end"},
};

TEST(Redactor, EachRuleMasksItsSecretAndKeepsItsPrefix) {
    for (const auto& c : kRuleCases) {
        EXPECT_EQ(redact(c.input), c.expected) << c.name;
    }
}

TEST(Redactor, LeavesOrdinaryTextUntouched) {
    const char* const kUntouched[] = {
        "ls -la ~/projects",
        "git commit -m 'fix keyboard handling'",
        "export PATH=/usr/local/bin:$PATH",
        "ssh deploy@host.example.com",
        "curl https://example.com/path?q=1",
        "curl -u alice https://example.com",
        "mysql -u root shop",
        "grep -r token src/",
        "echo sk-short",
        "AKIAIOSFODNN7EXAMPL",
        "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----",
        "caf\u00E9 \u65E5\u672C \U0001F600",
        "",
    };
    for (const char* text : kUntouched) {
        EXPECT_EQ(redact(text), text) << text;
    }
}

TEST(Redactor, RepairsInvalidUtf8InsteadOfFailing) {
    EXPECT_EQ(redact("ok \xFF token=abc"), "ok \uFFFD token=" + M);
}

TEST(Redactor, FailsClosedWhenARuleCannotFinish) {
    // Every "mysql" start scans lazily to the end of a long line looking for " -p": far more
    // steps than any one match may take, whatever the overall budget. Nothing half-checked
    // comes back.
    std::string pathological;
    for (int i = 0; i < 40000; ++i) {
        pathological += "mysql ";
    }
    pathological += "export SECRET_TOKEN=abc";
    EXPECT_EQ(redact(pathological, std::chrono::hours(1)), std::nullopt);
    EXPECT_EQ(redact("export SECRET_TOKEN=abc", std::chrono::milliseconds(-1)), std::nullopt);
}

} // namespace
