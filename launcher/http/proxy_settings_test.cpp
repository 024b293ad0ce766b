// Built natively and for Windows (run under Wine).
#include "launcher/http/proxy_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxySettings, ChoosesTheProxyThePlayersSettingsNameForEachServer)
{
    struct Case {
        const char* environmentProxy;
        const char* environmentBypass;
        bool windowsEnabled;
        const char* windowsServer;
        const char* windowsOverride;
        const char* host;
        unsigned short port;
        const char* expected;  // the proxy's "host:port", "" for none
    };
    const Case cases[] = {
        {"", "", false, "", "", "updates.example.org", 0, ""},
        {"http://proxy.school:3128/", "", false, "", "", "updates.example.org", 0, "proxy.school:3128"},
        {"HTTP://pupil:secret@10.0.0.1:8080", "", false, "", "", "updates.example.org", 0, "10.0.0.1:8080"},
        {"proxy.school", "", false, "", "", "updates.example.org", 0, "proxy.school:80"},
        // Nothing this launcher speaks, or nothing it can read: straight to the server.
        {"https://proxy.school:3128", "", false, "", "", "updates.example.org", 0, ""},
        {"socks5://proxy.school:1080", "", false, "", "", "updates.example.org", 0, ""},
        {"proxy.school:99999", "", false, "", "", "updates.example.org", 0, ""},
        {"proxy.school:", "", false, "", "", "updates.example.org", 0, ""},
        {"pro xy:3128", "", false, "", "", "updates.example.org", 0, ""},
        // NO_PROXY: a name covers itself and the names under it, with or without its dot; a port only itself.
        {"p:3128", "example.org", false, "", "", "updates.example.org", 0, ""},
        {"p:3128", "other.org, .Example.ORG", false, "", "", "Updates.example.org", 0, ""},
        {"p:3128", "*.example.org", false, "", "", "example.org", 0, ""},
        {"p:3128", "ample.org", false, "", "", "updates.example.org", 0, "p:3128"},
        {"p:3128", "example.org:8080", false, "", "", "updates.example.org", 0, "p:3128"},
        {"p:3128", "example.org:8080", false, "", "", "updates.example.org", 8080, ""},
        {"p:3128", "example.org:80", false, "", "", "updates.example.org", 0, ""},
        {"p:3128", "*", false, "", "", "updates.example.org", 0, ""},
        {"p:3128", "0.0.1", false, "", "", "127.0.0.1", 0, "p:3128"},
        {"p:3128", "127.0.0.1", false, "", "", "127.0.0.1", 0, ""},
        // The environment wins over the Windows settings.
        {"p:3128", "", true, "w:8080", "", "updates.example.org", 0, "p:3128"},
        {"", "", true, "w:8080", "", "updates.example.org", 0, "w:8080"},
        {"", "", false, "w:8080", "", "updates.example.org", 0, ""},
        {"", "", true, "ftp=f:21;http=w:8080;https=s:8443", "", "updates.example.org", 0, "w:8080"},
        {"", "", true, "https=s:8443 http=http://w:8080", "", "updates.example.org", 0, "w:8080"},
        {"", "", true, "https=s:8443", "", "updates.example.org", 0, ""},
        {"", "", true, "all:81;https=s:8443", "", "updates.example.org", 0, "all:81"},
        {"", "", true, "", "", "updates.example.org", 0, ""},
        // ProxyOverride: wildcards, <local>, and loopback bypassed unless <-loopback>.
        {"", "", true, "w:8080", "*.example.org;<local>", "updates.EXAMPLE.org", 0, ""},
        {"", "", true, "w:8080", "*.example.org;<local>", "gameserver", 0, ""},
        {"", "", true, "w:8080", "upd*s.*.org", "updates.example.org", 0, ""},
        {"", "", true, "w:8080", "*.example.org", "updates.example.com", 0, "w:8080"},
        {"", "", true, "w:8080", "", "127.0.0.1", 0, ""},
        {"", "", true, "w:8080", "", "localhost", 0, ""},
        {"", "", true, "w:8080", "<-loopback>", "127.0.0.1", 0, "w:8080"},
    };
    for (const Case& c : cases) {
        ProxySettings settings;
        settings.environmentName = "http_proxy";
        settings.environmentProxy = c.environmentProxy;
        settings.environmentBypass = c.environmentBypass;
        settings.windowsEnabled = c.windowsEnabled;
        settings.windowsServer = c.windowsServer;
        settings.windowsOverride = c.windowsOverride;
        const ProxyChoice choice = proxyFor(settings, c.host, c.port);
        const std::string chosen = choice.origin == ProxyOrigin::none ? "" : proxyName(choice.proxy);
        EXPECT_EQ(chosen, c.expected) << c.environmentProxy << " | " << c.environmentBypass << " | " << c.windowsServer
                                      << " | " << c.windowsOverride << " | " << c.host;
        EXPECT_FALSE(choice.reason.empty());
    }
}

}  // namespace
