/*
 * Table-checks how CProxy::Set parses comma-separated Key=Value proxy text. Keys match regardless
 * of case, values keep their spaces, and unknown keys or malformed values leave the defaults. A
 * later duplicate key wins, and only an empty text makes Set return false.
 */
#include "CProxy.h"

#include <gtest/gtest.h>

namespace
{
// One row holds the input text, the value Set should return and the value each getter should give
// afterwards.
struct ProxyCase
{
    const char* text;
    bool result;
    int type;
    const char* host;
    int port;
    bool authentication;
    const char* user;
    const char* password;
};

// Port takes a leading run of digits, so "80a" gives 80, while a sign, a leading space, letters
// only or an overflowing number give 0; a value ends at the next '=', so "a=b" yields "a";
// Authentication accepts only lowercase "true"; Type ignores the case of its value; a key with a
// leading space or without '=' is ignored.
const ProxyCase PROXY_CASES[] = {
    {"", false, PROXY_NONE, "", 0, false, "", ""},
    {"ProxyHost=proxy.lan,Port=8080,Type=HTTP,Authentication=true,UserName=ann,Password=s3", true,
     PROXY_HTTP, "proxy.lan", 8080, true, "ann", "s3"},
    {"ProxyHost=h,Port=1080", true, PROXY_NONE, "h", 1080, false, "", ""},
    {"type=socket5", true, PROXY_SOCKET5, "", 0, false, "", ""},
    {"TYPE=Socket4", true, PROXY_SOCKET4, "", 0, false, "", ""},
    {"Type=SOCKS5", true, PROXY_NONE, "", 0, false, "", ""},
    {"Type=", true, PROXY_NONE, "", 0, false, "", ""},
    {"Authentication=True", true, PROXY_NONE, "", 0, false, "", ""},
    {"Port=80a", true, PROXY_NONE, "", 80, false, "", ""},
    {"Port=abc", true, PROXY_NONE, "", 0, false, "", ""},
    {"Port= -5", true, PROXY_NONE, "", 0, false, "", ""},
    {"Port=99999999999", true, PROXY_NONE, "", 0, false, "", ""},
    {"Password=a=b,UserName=u", true, PROXY_NONE, "", 0, false, "u", "a"},
    {"ProxyHost", true, PROXY_NONE, "", 0, false, "", ""},
    {" ProxyHost=h", true, PROXY_NONE, "", 0, false, "", ""},
    {"ProxyHost=h ,,Port=1,Port=2", true, PROXY_NONE, "h ", 2, false, "", ""},
    {"install", true, PROXY_NONE, "", 0, false, "", ""},
};

// Lets gtest name a failing case by its input text instead of dumping the struct's bytes.
void PrintTo(const ProxyCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ProxySetTest : public testing::TestWithParam<ProxyCase>
{
};
} // namespace

TEST_P(ProxySetTest, ParsesTheProxyText)
{
    const ProxyCase& c = GetParam();
    CProxy proxy;
    wxString text = c.text;
    EXPECT_EQ(c.result, proxy.Set(text));
    EXPECT_EQ(c.type, proxy.GetType());
    EXPECT_EQ(c.host, proxy.GetHost());
    EXPECT_EQ(c.port, proxy.GetPort());
    EXPECT_EQ(c.authentication, proxy.HasAuthentication());
    EXPECT_EQ(c.user, proxy.GetUserName());
    EXPECT_EQ(c.password, proxy.GetPassword());
}

INSTANTIATE_TEST_SUITE_P(Table, ProxySetTest, testing::ValuesIn(PROXY_CASES));

TEST(ProxyTest, AnEmptyTextTurnsAnEarlierProxyOffAndKeepsTheRest)
{
    CProxy proxy;
    wxString first = "ProxyHost=h,Port=3128,Type=HTTP";
    proxy.Set(first);
    wxString empty;
    // An empty text returns false and resets only the type; the host and port from the earlier Set
    // remain.
    EXPECT_FALSE(proxy.Set(empty));
    EXPECT_EQ(PROXY_NONE, proxy.GetType());
    EXPECT_EQ("h", proxy.GetHost());
    EXPECT_EQ(3128, proxy.GetPort());
}
