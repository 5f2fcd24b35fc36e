// The test binaries use sockets of their own (raw peers, the relay): start the socket layer once.
#include <gtest/gtest.h>

#include "platform/SocketLayer.h"

namespace {
class SocketLayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(tarvex::platform::StartSocketLayer()); }
    void TearDown() override { tarvex::platform::StopSocketLayer(); }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SocketLayerEnvironment);
} // namespace
