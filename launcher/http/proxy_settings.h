#pragma once

#include <string>

// A forward proxy that requests go through: "GET http://host/path" to it, the server's name in the Host field.
struct ProxyAddress {
    std::string host;
    unsigned short port = 80;
};

// What the player's machine says about proxies, as found: the environment's variables, and Windows' per-user
// Internet Settings (empty on other systems). Automatic configuration (PAC, WPAD) is not read.
struct ProxySettings {
    std::string environmentName;  // the variable that named the proxy ("http_proxy", "HTTP_PROXY"), "" for none
    std::string environmentProxy;
    std::string environmentBypass;  // no_proxy, else NO_PROXY
    bool windowsEnabled = false;    // ProxyEnable
    std::string windowsServer;      // ProxyServer: "host:port", or per scheme "http=host:port;https=..."
    std::string windowsOverride;    // ProxyOverride: host patterns separated by ';'
};

enum class ProxyOrigin { none, environment, windowsSettings };

// How one server is reached.
struct ProxyChoice {
    ProxyOrigin origin = ProxyOrigin::none;  // none: straight to the server
    ProxyAddress proxy;
    std::string reason;  // why, for the log
};

// The environment, when it names a proxy, wins over Windows' settings: a player (or a school's login script)
// sets it on purpose for the programs it starts, while the Internet Settings are the whole machine's default.
ProxyChoice proxyFor(const ProxySettings& settings, const std::string& host, unsigned short port);

// "http://user:password@host:port/", "host:port" or "host" (port 80); false for another scheme or a bad port.
bool parseProxyUrl(const std::string& text, ProxyAddress& proxy);
// ProxyServer's form: one proxy for every scheme, or the entry "http=" of a per-scheme list.
bool parseWindowsProxyServer(const std::string& text, ProxyAddress& proxy);
// NO_PROXY: names separated by ',' or blanks; "example.org" and ".example.org" cover the name and every name
// under it, "host:port" only that port, "*" every server.
bool environmentBypasses(const std::string& noProxy, const std::string& host, unsigned short port);
// ProxyOverride: patterns separated by ';' with '*' for any characters, "<local>" for names without a dot.
// Loopback names are never sent to the proxy, as Windows does, unless the list holds "<-loopback>".
bool windowsBypasses(const std::string& override, const std::string& host);

std::string proxyName(const ProxyAddress& proxy);
