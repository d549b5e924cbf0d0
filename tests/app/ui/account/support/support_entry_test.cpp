/*
 * Loads different contact sections into an installed board configuration and compares two ways to
 * customer support, the account home services and the CustomerService singleton. For each section
 * both are asked whether support is available and then told to open it, and what they open lands
 * in a recording port. Ports and configuration are global, so set-up installs them before a test
 * loads anything and tear-down takes both away again.
 */
#include "app/account/config/blank_board_config.h"
#include "account/config/board_config.h"
#include "account/config/board_config_accessor.h"
#include "account/config/remote_config_manager.h"
#include "account/features/support/customer_service_helper.h"
#include "state/provider_container.h"
#include "ui/account/subscription/account_home_page_model.h"
#include "ui/account/support/customer_service.h"

#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// The support entry of the pages over the installed remote configuration: shown only when a channel can be
// picked, and opening that channel.
namespace vesk::account {
namespace {

class SupportEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        accessor = test::installBlankBoardConfig();
        CustomerServicePorts ports;
        ports.webViewInstalled = [] { return true; };
        ports.showChatPanel = [this](const ChatPanelRequest &request) { opened << request; };
        setCustomerServicePorts(std::move(ports));
    }
    void TearDown() override
    {
        // The chat port captures the fixture, so it has to go before the fixture is destroyed.
        setCustomerServicePorts({});
        BoardConfig::install(nullptr);
    }
    void loadContact(const char *contact)
    {
        // The contact is spliced in as raw text and has to be a complete JSON object: "{}" gives
        // {"panels":{},"contact":{}}.
        test::await(accessor->loadParsedConfig(Json::parse(std::string(R"({"panels":{},"contact":)") + contact + "}"),
                                               QStringLiteral("x")));
    }

    test::VirtualClock clock;
    std::shared_ptr<BoardConfigAccessor> accessor;
    QList<ChatPanelRequest> opened;
};

TEST_F(SupportEntryTest, TheButtonShowsOnlyForAChannelThatCanBePicked)
{
    ProviderContainer state;
    const AccountHomeServices home = AccountHomeServices::standard(state);
    struct Case {
        const char *contact;
        bool shown;
        std::optional<ChatPanelRequest> opens;
    };
    const Case cases[] = {
        {R"({})", false, std::nullopt},
        {R"({"crisp_website_id":"site"})", true, ChatPanelRequest{.crispWebsiteId = QStringLiteral("site")}},
        // A configured channel that the order leaves out: BoardConfig offers service, yet nothing can open.
        {R"({"crisp_website_id":"site","chatwoot_base_url":"https://cw.example","customer_service_order":["Chatwoot"]})",
         false, std::nullopt},
        {R"({"crisp_website_id":"site","salesmartly_token":"https://ss.example/x.js",
             "customer_service_order":["CRISP","salesmartly"]})",
         true, ChatPanelRequest{.crispWebsiteId = QStringLiteral("site")}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.contact);
        opened.clear();
        loadContact(each.contact);
        EXPECT_EQ(home.supportAvailable(), each.shown);
        EXPECT_EQ(CustomerService::instance().available(), each.shown);
        // Opened even where the entry is hidden, so those rows also prove that a forced open does
        // nothing.
        home.openSupport();
        CustomerService::instance().open();
        if (each.opens) {
            // One request from each of the two entries, hence the same value twice.
            EXPECT_EQ(opened, (QList<ChatPanelRequest>{*each.opens, *each.opens}));
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
    }
}

} // namespace
} // namespace vesk::account
