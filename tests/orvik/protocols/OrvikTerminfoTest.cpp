/*
 * Checks the terminal's built-in terminfo table against the system's xterm-256color entry, read
 * through infocmp, and checks the XTGETTCAP replies built from that table. readInfocmp and
 * decodeTerminfoString turn infocmp's text into comparable values. Numbers are compared as
 * integers, strings containing % as raw source text, and other strings after their escapes are
 * decoded to bytes. Later tests look up precomputed replies by uppercase-hex capability name. They
 * also run answerXtgettcap through the answer helper, which gathers replies in the order the
 * callback receives them. The first test needs infocmp to run, and it fails rather than skips when
 * infocmp yields nothing.
 */
#include "orvik/protocols/OrvikTerminfo.h"
#include "orvik/protocols/XtgettcapRequest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvik {
namespace {

// The kind follows the separator infocmp printed: '=' for a string, '#' for a number, none for a
// boolean, whose text stays empty.
struct InfocmpValue {
    TerminfoKind kind;
    std::string text; // as infocmp prints it
};

// `infocmp -1x <name>`: one capability per line, "name", "name#number" or "name=string".
std::map<std::string, InfocmpValue> readInfocmp(const char* name) {
    std::map<std::string, InfocmpValue> caps;
    std::string command = std::string("infocmp -1x ") + name + " 2>/dev/null";
    // The "e" mode flag (a glibc extension) sets close-on-exec on the pipe. Discarding stderr
    // means an unknown entry gives an empty map instead of console noise.
    FILE* pipe = popen(command.c_str(), "re");
    // A failed popen returns the empty map, which the first test reports as infocmp being
    // unavailable.
    if (!pipe) {
        return caps;
    }
    char buffer[4096];
    // With -1, infocmp prints each capability on its own tab-indented line; fgets reads up to 4096
    // bytes per call.
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (line.empty() || line[0] != '\t') {
            continue; // the comment and the names line
        }
        line = line.substr(1);
        // Drops the newline and the trailing comma, so "\tcols#80,\n" becomes "cols#80".
        while (!line.empty() && (line.back() == '\n' || line.back() == ',')) {
            line.pop_back();
        }
        // '=' is tested before '#', so a string value that contains '#' stays a string. The name
        // is everything before the first separator found.
        if (auto eq = line.find('='); eq != std::string::npos) {
            caps[line.substr(0, eq)] = {TerminfoKind::string, line.substr(eq + 1)};
        } else if (auto hash = line.find('#'); hash != std::string::npos) {
            caps[line.substr(0, hash)] = {TerminfoKind::number, line.substr(hash + 1)};
        } else {
            caps[line] = {TerminfoKind::boolean, ""};
        }
    }
    pclose(pipe);
    return caps;
}

// Terminfo string escapes to the bytes they stand for.
std::string decodeTerminfoString(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // ^X keeps the low five bits of X, so ^[ gives 0x1B and ^A gives 0x01, while ^? gives DEL.
        // A lone ^ at the end is copied as it is.
        if (c == '^' && i + 1 < text.size()) {
            char d = text[++i];
            out += d == '?' ? '\x7f' : char(d & 0x1F);
        } else if (c == '\\' && i + 1 < text.size()) {
            char d = text[++i];
            switch (d) {
            case 'E':
            case 'e':
                out += '\x1b';
                break;
            case 'n':
            case 'l':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 's':
                out += ' ';
                break;
            default:
                // Three octal digits form one byte, as \177 gives 0x7F. A digit without two more
                // characters after it is copied as the digit itself.
                if (d >= '0' && d <= '7' && i + 2 < text.size()) {
                    out += char(std::stoi(std::string(text.substr(i, 3)), nullptr, 8));
                    // This leaves i on the third digit, and the loop's ++i moves past it.
                    i += 2;
                } else {
                    out += d; // \\ \, \^ \:
                }
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Only capabilities present in both tables and absent from deliberate are compared. A kind
// mismatch stops the test, since the value comparison would mean nothing.
TEST(OrvikTerminfo, AgreesWithXterm256colorWhereverBothDescribeACapability) {
    const auto xterm = readInfocmp("xterm-256color");
    ASSERT_FALSE(xterm.empty()) << "infocmp (ncurses-bin) is needed: scripts/install-deps.sh";

    // Where this terminal deliberately differs: more line-drawing pairs, no title-stack save
    // around the alternate screen, its own soft reset, and the classic signed 16-bit pair count.
    const std::set<std::string> deliberate = {"acsc", "smcup", "rmcup", "rs1", "pairs"};

    std::set<std::string> ours;
    for (const auto& capability : OrvikTerminfo::capabilities()) {
        const std::string name(capability.name);
        ours.insert(name);
        auto found = xterm.find(name);
        if (found == xterm.end() || deliberate.count(name)) {
            continue;
        }
        const InfocmpValue& theirs = found->second;
        ASSERT_EQ(theirs.kind, capability.kind) << name;
        switch (capability.kind) {
        case TerminfoKind::boolean:
            break;
        case TerminfoKind::number:
            // Base 0 lets infocmp's hexadecimal form, such as 0x100, equal a decimal 256 in the
            // table.
            EXPECT_EQ(std::stol(theirs.text, nullptr, 0), std::stol(std::string(capability.value)))
                << name;
            break;
        case TerminfoKind::string:
            // Parameterised strings keep their escapes in the table, so infocmp's raw text must
            // match exactly. Plain strings are stored as the bytes they stand for.
            if (capability.value.find('%') != std::string_view::npos) {
                EXPECT_EQ(theirs.text, capability.value) << name; // source text, escapes kept
            } else {
                EXPECT_EQ(decodeTerminfoString(theirs.text), capability.value) << name;
            }
            break;
        }
    }
    // The capabilities full-screen programs cannot do without are present and were compared.
    for (std::string name :
         {"am",    "bce", "colors", "cols", "lines", "it",    "cup",   "csr",  "clear",
          "el",    "ed",  "sgr",    "sgr0", "setaf", "setab", "smcup", "smkx", "kbs",
          "kcuu1", "kf1", "kf12",   "kf63", "kUP7",  "kNXT3", "kmous", "bel"}) {
        // The second check matters because the loop above silently skips any name that infocmp did
        // not print.
        EXPECT_TRUE(ours.count(name)) << name;
        EXPECT_TRUE(xterm.count(name)) << name;
    }
}

// 271 pins the table size, so adding or removing a capability means changing this number.
TEST(OrvikTerminfo, EveryCapabilityHasOneReply) {
    const auto capabilities = OrvikTerminfo::capabilities();
    EXPECT_EQ(capabilities.size(), 271u);
    // Equal sizes mean no two names share a key.
    EXPECT_EQ(OrvikTerminfo::xtgettcapReplies().size(), capabilities.size());
}

// Each reply is ESC P 1 + r, the key, then '=' and the hex-encoded value, closed by ESC \. The
// boolean am has no '=' part.
TEST(OrvikTerminfo, RepliesCarryTheValueInUppercaseHex) {
    const auto& replies = OrvikTerminfo::xtgettcapReplies();
    struct Case {
        const char* key;
        const char* reply;
    };
    const Case cases[] = {
        {"636F6C6F7273", "\x1bP1+r636F6C6F7273=323536\x1b\\"},                 // colors#256
        {"616D", "\x1bP1+r616D\x1b\\"},                                        // am
        {"6B6273", "\x1bP1+r6B6273=7F\x1b\\"},                                 // kbs
        {"637570", "\x1bP1+r637570=5C455B256925703125643B257032256448\x1b\\"}, // cup, text
        {"6B78494E", "\x1bP1+r6B78494E=1B5B49\x1b\\"},                         // kxIN
    };
    for (const auto& c : cases) {
        const std::string* reply = replies.find(c.key);
        ASSERT_NE(reply, nullptr) << c.key;
        EXPECT_EQ(*reply, c.reply) << c.key;
    }
    EXPECT_EQ(replies.find("636f6c6f7273"), nullptr); // lookups take normalised keys
}

// Collects every reply the callback receives, in order, so a test can compare the whole sequence
// at once.
std::vector<std::string> answer(std::string_view payload, std::string_view termName) {
    std::vector<std::string> replies;
    answerXtgettcap(payload, termName, [&](std::string_view r) { replies.emplace_back(r); });
    return replies;
}

// The payload is split at ';'. An unusable piece (odd length, non-hex, unknown or empty) is
// skipped without stopping the pieces after it. Keys are matched case-insensitively, but replies
// always carry the uppercase key. tn is the expected answer to the TN key for the name passed
// below.
TEST(XtgettcapRequest, AnswersEachUsableKeyInOrder) {
    const std::string colors = "\x1bP1+r636F6C6F7273=323536\x1b\\";
    const std::string tn = "\x1bP1+r544E=787465726D2D323536636F6C6F72\x1b\\";
    struct Case {
        const char* payload;
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"544e", {tn}}, // lowercase is accepted
        {"544E", {tn}},
        {"636F6C6F7273", {colors}},
        {"544", {}},    // odd length
        {"7A7A7A", {}}, // no such capability
        {"5G4E", {}},   // not hexadecimal
        {"", {}},       // empty piece
        {";;", {}},     // only empty pieces
        {"636F6C6F7273;7A7A7A;544e", {colors, tn}},
        {"544E;636f6c6f7273", {tn, colors}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(c.payload, "xterm-256color"), c.replies) << c.payload;
    }
}

TEST(XtgettcapRequest, AnswersTnOnlyForANameOfOneTo128Bytes) {
    EXPECT_TRUE(answer("544E", "").empty());
    EXPECT_TRUE(answer("544E", std::string(129, 'x')).empty());
    auto replies = answer("544E", std::string(128, 'x'));
    ASSERT_EQ(replies.size(), 1u);
    // The name is hex-encoded at two digits per byte, so a 128-byte name adds 256 characters to
    // the fixed frame.
    EXPECT_EQ(replies[0].size(), std::string("\x1bP1+r544E=\x1b\\").size() + 256);
}

} // namespace
} // namespace orvik
