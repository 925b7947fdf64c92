// Compiles the service header on its own: it must bring everything it needs.
#include <Tavix/IPC/IPCService>

#include <gtest/gtest.h>

namespace
{
class EchoHandler : public Tavix::IPC::Service::Memory::IClientService
{
public:
    int on_ipc_read(ACE_IPC_SAP&, const char*, int) override { return 0; }
    int on_ipc_write(ACE_IPC_SAP&) override { return 0; }
};
} // namespace

TEST(IpcIncludeTest, ServiceHeaderStandsAlone)
{
    EchoHandler* handler = new EchoHandler();
    EXPECT_FALSE(handler->is_connected());
    EXPECT_EQ(0, handler->write_ipc("x", 1));
    delete handler;
}
