/*
 * Checks that CRuntimeConfig takes the update URL, IPC port and probe endpoint from environment
 * variables when they are set and falls back to built-in defaults otherwise, and that its port and
 * endpoint parsers reject malformed input.
 */
#include "CRuntimeConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The variables are cleared before and after, so values left by the shell or by another test
// cannot change what is checked.
TEST(RuntimeConfigTest, EnvironmentOverridesTheBuiltInDefaults)
{
    ::unsetenv("VASKOR_UPDATE_URL");
    ::unsetenv("VASKOR_IPC_PORT");
    ::unsetenv("VASKOR_PROBE_HOST");
    EXPECT_TRUE(
        CRuntimeConfig::GetUpdateUrl().EndsWith("/Vaskor2.0/configupdate/Mac/CheckUpdate.xml"));
    EXPECT_EQ(10102, CRuntimeConfig::GetIpcPort());

    ::setenv("VASKOR_UPDATE_URL", "http://127.0.0.1:1/x.xml", 1);
    ::setenv("VASKOR_IPC_PORT", "4242", 1);
    ::setenv("VASKOR_PROBE_HOST", "127.0.0.1:8080", 1);
    wxString host;
    unsigned short port = 0;
    // The new values show up right after setenv, so the configuration is read on each call and not
    // kept from the earlier lookups.
    CRuntimeConfig::GetProbeEndpoint(host, port);
    EXPECT_EQ("http://127.0.0.1:1/x.xml", CRuntimeConfig::GetUpdateUrl());
    EXPECT_EQ(4242, CRuntimeConfig::GetIpcPort());
    EXPECT_EQ("127.0.0.1", host);
    EXPECT_EQ(8080, port);
    ::unsetenv("VASKOR_UPDATE_URL");
    ::unsetenv("VASKOR_IPC_PORT");
    ::unsetenv("VASKOR_PROBE_HOST");
}

TEST(RuntimeConfigTest, MalformedValuesFallBack)
{
    // ParsePort gives 0 for anything but plain decimal digits in 1 to 65535, so zero, overflow, a
    // sign, trailing letters and empty text all fall back.
    const struct
    {
        const char* text;
        unsigned short port;
    } ports[] = {{"0", 0},   {"65536", 0}, {"-1", 0},       {"+80", 0},
                 {"80a", 0}, {"", 0},      {"65535", 65535}};
    for (const auto& c : ports)
        EXPECT_EQ(c.port, CRuntimeConfig::ParsePort(c.text)) << c.text;

    // SplitEndpoint splits at ':'; with no port, or a port that is not numeric, the port defaults
    // to 80.
    const struct
    {
        const char* endpoint;
        const char* host;
        unsigned short port;
    } endpoints[] = {{"example.org", "example.org", 80},
                     {"example.org:8080", "example.org", 8080},
                     {"example.org:x", "example.org", 80}};
    for (const auto& c : endpoints)
    {
        wxString host;
        unsigned short port = 0;
        CRuntimeConfig::SplitEndpoint(c.endpoint, host, port);
        EXPECT_EQ(c.host, host);
        EXPECT_EQ(c.port, port);
    }
}
