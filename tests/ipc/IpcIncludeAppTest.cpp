// Compiles the application header on its own: it must bring everything it needs.
#include <Tavix/IPC/IPCApp>

#include <gtest/gtest.h>

namespace
{
class QuietHandler : public Tavix::IPC::Service::Memory::IClientService
{
public:
    int on_ipc_read(ACE_IPC_SAP&, const char*, int) override { return 0; }
    int on_ipc_write(ACE_IPC_SAP&) override { return 0; }
};
} // namespace

TEST(IpcIncludeTest, AppHeaderStandsAlone)
{
    Tavix::IPC::App::Memory::Client<QuietHandler> client;
    EXPECT_FALSE(client.is_connected());
    client.disconnect();
    client.disconnect();
}
