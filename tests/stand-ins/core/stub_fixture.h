#pragma once

// The stand-in's own test client lives beside the stand-in.
#include "stand-ins/core/stub_core_control.h"

#include <gtest/gtest.h>

namespace vesk::test {

using OJson = nlohmann::ordered_json;

// A profile with nodes, the group kinds tests need, providers and rules.
inline OJson sampleProfile(const StubCore &core)
{
    OJson config = core.baseConfig();
    config["proxies"] = OJson::array({
        OJson{{"name", "HK 01"}, {"type", "ss"}, {"server", "203.0.113.1"}, {"port", 443}, {"udp", true}},
        OJson{{"name", "JP/02"}, {"type", "vmess"}, {"server", "203.0.113.2"}, {"port", 443}},
        OJson{{"name", "US 🇺🇸"}, {"type", "trojan"}, {"server", "203.0.113.3"}, {"port", 443}},
    });
    // SG 01 comes from this provider and not from the proxies list, so Pool, which has no list of
    // its own, gets its member through "use".
    config["proxy-providers"] = OJson{
        {"extra",
         OJson{{"type", "inline"},
               {"payload", OJson::array({OJson{{"name", "SG 01"}, {"type", "ss"}, {"server", "203.0.113.4"}}})}}}};
    config["proxy-groups"] = OJson::array({
        OJson{{"name", "Proxy"}, {"type", "select"}, {"proxies", OJson::array({"HK 01", "JP/02", "Auto", "DIRECT"})}},
        OJson{{"name", "Auto"}, {"type", "url-test"}, {"proxies", OJson::array({"HK 01", "JP/02", "US 🇺🇸"})}},
        OJson{{"name", "Pool"}, {"type", "select"}, {"use", OJson::array({"extra"})}},
    });
    config["rules"] =
        OJson::array({"DOMAIN-SUFFIX,example.com,Proxy", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "MATCH,DIRECT"});
    return config;
}

// A running stand-in with the sample profile.
class StubCoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.writeConfig(sampleProfile(core));
        // A fatal failure here makes GoogleTest skip the test body, and both output streams are
        // printed with it.
        ASSERT_TRUE(core.start()) << core.output().toStdString() << core.errorOutput().toStdString();
    }

    StubCore core;
};

} // namespace vesk::test
