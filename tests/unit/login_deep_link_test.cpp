// The login callback: which deep links count, what they carry, and the one-time consumption of
// the pending sign-in.
#include "src/login_deep_link.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "src/handoff_state.hpp"

namespace tracel {
namespace {

// The state pending at the start of every test. Cases build matching links from it, and
// non-matching ones from altered copies of it.
const std::string S = "8d6e0c4e-3a1b-4f2e-9c3d-1a2b3c4d5e6f";
// The pending verifier. It comes back as the code_verifier parameter of the install address.
const std::string V = "0f1e2d3c4b5a49788796a5b4c3d2e1f0a1b2c3d4e5f647889a0b1c2d3e4f5a6b";
// The return address exactly as it appears, percent-encoded, inside the install address.
const std::string RETURN = "https%3A%2F%2Ftracel.orrendal.com%2F";

// Builds the expected address from a token already percent-encoded. The parameter order token,
// return, code_verifier must match desktop_install_url's, because the addresses are compared as
// whole strings.
std::string install_address(const std::string& encoded_token) {
  return "https://orrendal.com/api/auth/desktop-install?token=" + encoded_token +
         "&return=" + RETURN + "&code_verifier=" + V;
}

// A delivered payload is a JSON array of link strings, in the form nlohmann's dump writes it.
std::string payload(const std::vector<std::string>& links) { return nlohmann::json(links).dump(); }

struct LinkCase {
  std::string link;
  std::optional<std::string> sent_token;  // percent-encoded as sent; nothing: passed over
};

// The fixture holds one HandoffState and a navigation callback that records each address it is
// given. has_main_window_ decides whether the callback accepts an address or refuses it.
class LoginDeepLinkTest : public ::testing::Test {
 protected:
  // Every test starts with S and V pending.
  void SetUp() override { set_pending(S, V); }

  void set_pending(std::optional<std::string> state, std::optional<std::string> verifier) {
    handoff_.pending_state.value = std::move(state);
    handoff_.pending_verifier.value = std::move(verifier);
  }

  void deliver(const std::string& text) {
    // With no main window the callback returns false before recording anything. This lets a test
    // check whether the pair is cleared even when navigation fails.
    handle_login_deep_link(text, handoff_, [this](const corlith::Url& address) {
      if (!has_main_window_) return false;
      navigated_.push_back(address.href());
      return true;
    });
  }

  // Both values are still exactly as set_pending left them. Each test pairs this with an empty
  // navigation list.
  bool untouched() const {
    return handoff_.pending_state.value == S && handoff_.pending_verifier.value == V;
  }
  // Both values are cleared. The tests expect this exactly when a link was sent on.
  bool consumed() const {
    return !handoff_.pending_state.value && !handoff_.pending_verifier.value;
  }

  // One link, delivered with a fresh hand-off pending: sent on with its token, or passed
  // over leaving the hand-off as it was.
  void expect_link(const LinkCase& c) {
    // The pair is reset for each case, so one case's consumption cannot make the next case pass or
    // fail.
    set_pending(S, V);
    navigated_.clear();
    deliver(payload({c.link}));
    if (c.sent_token) {
      EXPECT_EQ(navigated_, std::vector<std::string>{install_address(*c.sent_token)}) << c.link;
      EXPECT_TRUE(consumed()) << c.link;
    } else {
      EXPECT_TRUE(navigated_.empty()) << c.link;
      EXPECT_TRUE(untouched()) << c.link;
    }
  }

  HandoffState handoff_;
  std::vector<std::string> navigated_;
  bool has_main_window_ = true;
};

// The scheme compares without case but the host "login" compares with case. One optional "/" may
// follow the host. A fragment is ignored even when it looks like parameters, and empty "&"
// segments are skipped. Rejected links are: other hosts or paths, a missing "//", a port or
// userinfo, a query placed inside the fragment, and other schemes. The last group are login links
// whose token or state is missing, or whose state has no "=".
TEST_F(LoginDeepLinkTest, LinkForms) {
  const LinkCase cases[] = {
      {"orrendal-tracel://login?token=T1&state=" + S, "T1"},
      {"orrendal-tracel://login/?state=" + S + "&token=T1", "T1"},
      {"orrendal-tracel://login/?token=T1&state=" + S, "T1"},
      {"ORRENDAL-TRACEL://login?token=T1&state=" + S, "T1"},
      {"Orrendal-Tracel://login/?token=T1&state=" + S, "T1"},
      {"orrendal-tracel://login?token=T1&state=" + S + "#frag", "T1"},
      {"orrendal-tracel://login?token=T1&state=" + S + "#&state=other", "T1"},
      {"orrendal-tracel://login?&&token=T1&&state=" + S + "&", "T1"},
      {"orrendal-tracel://login?other=1&token=T1&state=" + S, "T1"},
      // Not login links.
      {"orrendal-tracel://LOGIN?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel://Login/?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel://logout?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel://login/x?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel://login//?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel:login?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel:/login?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel://login:1?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel://u@login?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel://login#?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracel://login/#?token=T1&state=" + S, std::nullopt},
      {"orrendal-tracelx://login?token=T1&state=" + S, std::nullopt},
      {"https://login/?token=T1&state=" + S, std::nullopt},
      // Login links without a usable token and state.
      {"orrendal-tracel://login", std::nullopt},
      {"orrendal-tracel://login/", std::nullopt},
      {"orrendal-tracel://login?", std::nullopt},
      {"orrendal-tracel://login?state=" + S, std::nullopt},
      {"orrendal-tracel://login?token=T1", std::nullopt},
      {"orrendal-tracel://login?token=T1&state", std::nullopt},
  };
  for (const LinkCase& c : cases) expect_link(c);
}

// Values are form-decoded and then percent-encoded again for the install address. So "a+b" is sent
// as "a%20b", "a%2bb" as "a%2Bb", an invalid byte "%FF" as U+FFFD ("%EF%BF%BD"), and a malformed
// "%zz" is kept with its "%" written as "%25". A bare "token" gives an empty token.
TEST_F(LoginDeepLinkTest, QueryValues) {
  const std::string prefix = "orrendal-tracel://login?";
  // When a key repeats, the last value wins, so "token=one&token=two" sends "two" and a correct
  // state followed by a wrong one fails. Names compare with case. The decoded state must equal S
  // exactly: "%2D" in place of "-" still matches, but upper case, a 35-character prefix, an extra
  // "0" or NUL, or a leading "+" (a space) do not.
  const LinkCase cases[] = {
      {prefix + "token=a+b&state=" + S, "a%20b"},
      {prefix + "token=a%2Bb&state=" + S, "a%2Bb"},
      {prefix + "token=a%2bb&state=" + S, "a%2Bb"},
      {prefix + "token=&state=" + S, ""},
      {prefix + "token&state=" + S, ""},
      {prefix + "token=a=b&state=" + S, "a%3Db"},
      {prefix + "token=%C3%A9~._-&state=" + S, "%C3%A9~._-"},
      {prefix + "token=%FF&state=" + S, "%EF%BF%BD"},
      {prefix + "token=%zz&state=" + S, "%25zz"},
      {prefix + "token=one&token=two&state=" + S, "two"},
      {prefix + "token=T&state=wrong&state=" + S, "T"},
      {prefix + "token=T&state=" + S + "&State=wrong", "T"},
      {prefix + "token=T&state=" + S.substr(0, 8) + "%2D" + S.substr(9), "T"},
      {prefix + "Token=T&state=" + S, std::nullopt},
      {prefix + "token=T&STATE=" + S, std::nullopt},
      {prefix + "token=T&state=" + S + "&state=wrong", std::nullopt},
      {prefix + "token=T&state=" + S.substr(0, 35), std::nullopt},
      {prefix + "token=T&state=" + S + "0", std::nullopt},
      {prefix + "token=T&state=" + S + "%00", std::nullopt},
      {prefix + "token=T&state=+" + S, std::nullopt},
      {prefix + "token=T&state=8D6E0C4E-3A1B-4F2E-9C3D-1A2B3C4D5E6F", std::nullopt},
      {prefix + "token=T&state=", std::nullopt},
  };
  for (const LinkCase& c : cases) expect_link(c);
}

// The text must be exactly one JSON array of strings, with only space, tab, CR or LF around it.
// Form feed, vertical tab, a BOM, trailing text or comments, nested arrays, objects, null and the
// empty array are refused. Every element must be an absolute URL: a single null, number, relative,
// empty, invalid-UTF-8 or non-URL element rejects the whole payload, even next to a valid login
// link. Absolute non-login URLs are passed over.
TEST_F(LoginDeepLinkTest, Payloads) {
  const std::string link = "\"orrendal-tracel://login?token=T&state=" + S + "\"";
  const std::pair<std::string, bool> cases[] = {
      {"[" + link + "]", true},
      {" \t\r\n[ " + link + " ]\r\n\t ", true},
      {"[\"https://tracel.orrendal.com/\"," + link + "]", true},
      {"[\"orrendal-tracel://other\"," + link + "]", true},
      {"", false},
      {"   ", false},
      {"[]", false},
      {"null", false},
      {link, false},
      {"{\"url\":" + link + "}", false},
      {"[[" + link + "]]", false},
      {"[" + link + "]x", false},
      {"[" + link + "][]", false},
      {"[" + link + "],", false},
      {"[" + link + ",]", false},
      {"[" + link + "] // note", false},
      {"\f[" + link + "]", false},
      {"[" + link + "]\v", false},
      {"\xEF\xBB\xBF[" + link + "]", false},
      {"[" + link + ",null]", false},
      {"[" + link + ",5]", false},
      {"[" + link + ",\"not a url\"]", false},
      {"[\"not a url\"," + link + "]", false},
      {"[" + link + ",\"/relative\"]", false},
      {"[" + link + ",\"\"]", false},
      {"[" + link + ",\"\xFF\"]", false},
  };
  for (const auto& [text, navigates] : cases) {
    // SetUp is called directly to put S and V back for each case, since the whole loop runs inside
    // one test.
    SetUp();
    navigated_.clear();
    deliver(text);
    EXPECT_EQ(navigated_.size(), navigates ? 1u : 0u) << text;
    // A payload that navigates must also have cleared the pair. One that does not navigate must
    // leave the pair exactly as set.
    EXPECT_EQ(navigates ? consumed() : untouched(), true) << text;
  }
}

// The first matching link clears the pair. The duplicate in the same payload, and the same link
// delivered later, find nothing pending and send nothing.
TEST_F(LoginDeepLinkTest, ASigninCompletesOnce) {
  const std::string link = "orrendal-tracel://login?token=T&state=" + S;
  deliver(payload({link, link}));
  EXPECT_EQ(navigated_.size(), 1u);
  deliver(payload({link}));
  EXPECT_EQ(navigated_.size(), 1u);
  EXPECT_TRUE(consumed());
}

// A link with the wrong state neither navigates nor clears the pair. In a mixed payload the
// matching link is still found after a wrong one, and the wrong one after it changes nothing.
TEST_F(LoginDeepLinkTest, WrongStateLeavesThePairForTheRightOne) {
  const std::string wrong = "orrendal-tracel://login?token=W&state=other";
  const std::string right = "orrendal-tracel://login?token=T&state=" + S;
  deliver(payload({wrong}));
  EXPECT_TRUE(navigated_.empty());
  EXPECT_TRUE(untouched());
  deliver(payload({wrong, right, wrong}));
  EXPECT_EQ(navigated_, std::vector<std::string>{install_address("T")});
  EXPECT_TRUE(consumed());
}

// With no state pending, neither the link carrying S nor one with an empty state navigates.
TEST_F(LoginDeepLinkTest, NothingPending) {
  set_pending(std::nullopt, std::nullopt);
  deliver(payload({"orrendal-tracel://login?token=T&state=" + S}));
  deliver(payload({"orrendal-tracel://login?token=T&state="}));
  EXPECT_TRUE(navigated_.empty());
  EXPECT_TRUE(consumed());
}

// With no verifier pending, the code_verifier parameter is left out entirely rather than sent
// empty.
TEST_F(LoginDeepLinkTest, NoVerifierLeavesTheParameterOut) {
  set_pending(S, std::nullopt);
  deliver(payload({"orrendal-tracel://login?token=T&state=" + S}));
  EXPECT_EQ(navigated_,
            std::vector<std::string>{
                "https://orrendal.com/api/auth/desktop-install?token=T&return=" + RETURN});
  EXPECT_TRUE(consumed());
}

// The pair is cleared even though the callback refused the address. So the same link, delivered
// again once a window exists, is not sent.
TEST_F(LoginDeepLinkTest, NoMainWindowStillConsumesThePair) {
  const std::string link = "orrendal-tracel://login?token=T&state=" + S;
  has_main_window_ = false;
  deliver(payload({link}));
  EXPECT_TRUE(navigated_.empty());
  EXPECT_TRUE(consumed());

  has_main_window_ = true;
  deliver(payload({link}));
  EXPECT_TRUE(navigated_.empty());
}

// Every reserved character in the token is percent-encoded: space becomes %20, "+" %2B, "/" %2F,
// "&" %26, "=" %3D, "?" %3F and "#" %23. An empty token still gives "token=", and a nullopt
// verifier drops code_verifier.
TEST(DesktopInstallUrl, EncodesEveryValue) {
  EXPECT_EQ(desktop_install_url("a b+c/&=?#", std::string("v")),
            "https://orrendal.com/api/auth/desktop-install?token=a%20b%2Bc%2F%26%3D%3F%23"
            "&return=https%3A%2F%2Ftracel.orrendal.com%2F&code_verifier=v");
  EXPECT_EQ(desktop_install_url("", std::nullopt),
            "https://orrendal.com/api/auth/desktop-install?token=&return=https%3A%2F%2F"
            "tracel.orrendal.com%2F");
}

}  // namespace
}  // namespace tracel
