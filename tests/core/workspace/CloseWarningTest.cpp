/*
 * Checks the confirmation texts that CloseWarning builds before closing a tab, several tabs or a
 * window, or quitting, while sessions still run programs. message takes the scope and a list of
 * BusySession pairs and returns a title and a detail, or nothing when the list is empty. The
 * confirm, cancel and suppression captions are fixed values.
 */
#include "core/workspace/CloseWarning.h"

#include <gtest/gtest.h>

namespace {

using quarn::BusySession;
using quarn::CloseWarning;
using Scope = CloseWarning::Scope;

// Written as bytes so that the check does not depend on how this file is encoded.
#define LQ "\xE2\x80\x9C"     // U+201C
#define RQ "\xE2\x80\x9D"     // U+201D
#define BULLET "\xE2\x80\xA2" // U+2022
#define DASH "\xE2\x80\x94"   // U+2014

// Each BusySession is a session name followed by the program running in it, as the expected texts
// show.
const std::vector<BusySession> one{{"api", "npm"}};
const std::vector<BusySession> two{{"api", "npm"}, {"db \xE2\x9C\xB3", "psql"}};

TEST(CloseWarning, TextsByteForByte) {
    struct Case {
        Scope scope;
        const std::vector<BusySession>* busy;
        std::string title;
        std::string detail;
    };
    // For a single tab, only the first busy session is named. For several tabs, a window or
    // quitting, one session gives a sentence with its name quoted, and two or more give a bulleted
    // list of program, then session.
    const Case cases[] = {
        {Scope::tab, &one, "Close " LQ "api" RQ "?", "npm is still running."},
        {Scope::tab, &two, "Close " LQ "api" RQ "?", "npm is still running."}, // first only
        {Scope::tabs, &one, "Close these tabs?", "npm is still running in " LQ "api" RQ "."},
        {Scope::tabs, &two, "Close these tabs?",
         "These are still running:\n" BULLET " npm " DASH " api\n" BULLET " psql " DASH
         " db \xE2\x9C\xB3"},
        {Scope::window, &one, "Close this window?", "npm is still running in " LQ "api" RQ "."},
        {Scope::window, &two, "Close this window?",
         "These are still running:\n" BULLET " npm " DASH " api\n" BULLET " psql " DASH
         " db \xE2\x9C\xB3"},
        {Scope::quit, &one, "Quit Quarn?", "npm is still running in " LQ "api" RQ "."},
    };
    for (const Case& c : cases) {
        const auto message = CloseWarning::message(c.scope, *c.busy);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->title, c.title);
        EXPECT_EQ(message->detail, c.detail);
    }
}

TEST(CloseWarning, NothingRunningMeansNoQuestion) {
    for (Scope scope : {Scope::tab, Scope::tabs, Scope::window, Scope::quit}) {
        // An empty list yields no message for any of the four scopes.
        EXPECT_EQ(CloseWarning::message(scope, {}), std::nullopt);
    }
}

TEST(CloseWarning, ButtonTexts) {
    // Only quit changes the confirm caption; window and tab share "Close".
    EXPECT_EQ(CloseWarning::confirmTitle(Scope::quit), "Quit");
    EXPECT_EQ(CloseWarning::confirmTitle(Scope::window), "Close");
    EXPECT_EQ(CloseWarning::confirmTitle(Scope::tab), "Close");
    EXPECT_EQ(CloseWarning::cancelTitle, "Cancel");
    EXPECT_EQ(CloseWarning::suppressionTitle, "Don\xE2\x80\x99t ask again");
}

} // namespace
